/*
 * Prepares a still picture's list in a fixed order: keep the tail, add the sample answers in the
 * group form, then shorten Claude's texts. The samples go through ChatLog::merge, as guest answers
 * in the live chat do.
 */
#include "chat/BubblesPicture.hpp"

#include <algorithm>

#include "transcript/ChatLog.hpp"
#include "platform/Text.hpp"

namespace tarvish::BubblesPicture {

std::vector<AskedAnswer> sampleAnswers(ChatItem::Date base) {
    AskedAnswer g1 = AskedAnswer::contextAnswer("g1", "grok:grok-4.7",
                                                "Agreed: one column when it's just the two of you reads like the terminal. "
                                                "In a group chat the sides help you see who said what.",
                                                base + std::chrono::seconds(1));
    // The copy keeps the first answer's remaining fields; only the id, guest, text and date
    // differ.
    AskedAnswer g2 = g1;
    g2.id = "g2";
    g2.who = "gemini:gemini-4-carbon";
    g2.answer = "Keep the 75% on both sides so the right edge stays clear for us.";
    g2.at = base + std::chrono::seconds(2);
    return {g1, g2};
}

std::vector<ChatItem> items(std::vector<ChatItem> all, std::size_t count, bool group, ChatItem::Date now) {
    // With 20 items and a count of 16 the first 4 go. A prompt cut off here is not found below, so
    // it gets no sample answers.
    if (all.size() > count) all.erase(all.begin(), all.end() - static_cast<std::ptrdiff_t>(count));
    if (group && !all.empty()) {
        auto last = std::find_if(all.rbegin(), all.rend(),
                                 [](const ChatItem& i) { return std::holds_alternative<ChatItem::You>(i.kind); });
        if (last != all.rend()) {
            const auto upTo = last.base();  // just after the prompt
            const ChatItem::Date base = std::prev(upTo)->at.value_or(now);
            // Only the items up to the prompt are merged. The later ones are appended unchanged,
            // so they follow the samples whatever their dates. They are copied before `all` is
            // replaced, because upTo points into it.
            std::vector<ChatItem> head(all.begin(), upTo);
            std::vector<ChatItem> merged = ChatLog::merge(head, sampleAnswers(base), {}, {}, now, {});
            merged.insert(merged.end(), upTo, all.end());
            all = std::move(merged);
        }
    }
    // A text of 420 characters stays whole; one of 421 becomes 420 and the ellipsis.
    for (auto& item : all)
        if (auto* claude = std::get_if<ChatItem::Claude>(&item.kind); claude && Text::count(claude->text) > claudeLimit)
            claude->text = Text::prefix(claude->text, claudeLimit) + "\u2026";
    return all;
}

std::set<std::string> open(const std::vector<ChatItem>& items) {
    for (const auto& item : items)
        if (std::holds_alternative<ChatItem::Work>(item.kind)) return {item.id};
    return {};
}

}  // namespace tarvish::BubblesPicture
