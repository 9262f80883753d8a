// Claude's question and takeovers: one question slot whose handler is called exactly once
// (with the chosen option, or none when the question goes away), moving a question to another
// bar, and ending takeover cards in the core script.
#include "core/BarModel.hpp"
#include "core/CoreEngine.hpp"
#include "sessions/SessionUI.hpp"
#include "sessions/SessionUIContext.hpp"

namespace tarvish {

// Keeps one question slot per bar, made of a handler, the details and the prompt, and empties it
// before calling the handler it held. A new question, an answer, an expiry and a move to another
// bar all pass through that slot. Takeover cards live in the engine instead, so ending one means
// dismissing its id and the id of each item it holds.
void SessionUI::putQuestion(AskPrompt question, Reply reply, std::optional<std::string> details) {
    if (auto older = std::move(askReply)) {
        // A moved-from std::function has an unspecified value, so the slot is cleared explicitly
        // before the old handler runs.
        askReply = nullptr;
        older(std::nullopt);
    }
    askReply = std::move(reply);
    askDetails.set(std::move(details));
    // Set last, so that whoever reacts to the prompt finds its handler and details in place.
    askPrompt.set(std::move(question));
}

void SessionUI::answer(const std::optional<std::string>& choice) {
    // Only a real choice dismisses the engine's "answer" takeover; closing the question leaves
    // that card alone.
    if (choice)
        if (auto ctx = contextOf(*this)) {
            CoreEngine& engine = ctx->engine;
            const BarModel bar = engine.bar(sessionId);
            if (bar.takeover && bar.takeover->kind == "answer") engine.dismiss(bar.takeover->id);
        }
    // The slot is emptied before the handler is called, so a question the handler puts at once is
    // not wiped by the clearing here.
    auto reply = std::move(askReply);
    askReply = nullptr;
    askPrompt.set(std::nullopt);
    askDetails.set(std::nullopt);
    if (reply) reply(choice);
}

void SessionUI::expireAsk() {
    if (!askPrompt.get() && !askReply) return;
    auto reply = std::move(askReply);
    askReply = nullptr;
    askPrompt.set(std::nullopt);
    askDetails.set(std::nullopt);
    if (reply) reply(std::nullopt);
}

void SessionUI::handOverAsk(SessionUI& to) {
    // A question moves only with its handler, and never onto its own bar.
    if (&to == this || !askPrompt.get() || !askReply) return;
    AskPrompt question = *askPrompt.get();
    Reply reply = std::move(askReply);
    askReply = nullptr;
    askPrompt.set(std::nullopt);
    askDetails.set(std::nullopt);  // the details belong to the question that left
    if (auto waiting = std::move(to.askReply)) {
        to.askReply = nullptr;
        waiting(std::nullopt);
    }
    to.askReply = std::move(reply);
    // The moved question arrives without details, and the target's old ones must not stand beside
    // it.
    to.askDetails.set(std::nullopt);
    to.askPrompt.set(std::move(question));
}

void SessionUI::dismissTakeover(const Takeover& takeover) {
    auto ctx = contextOf(*this);
    if (!ctx) return;
    CoreEngine& engine = ctx->engine;
    // Claude is told first, through the first item only, with the skipped flag set.
    if (!takeover.items.empty() && claudeActive()) {
        const BarItem& first = takeover.items.front();
        report(first, first.action, true, std::string(), true, takeover.question, std::string());
    }
    engine.dismiss(takeover.id);
    for (const auto& item : takeover.items) engine.dismiss(item.id);
    returnFocus();
}

void SessionUI::ignoreTakeover(const Takeover& takeover) {
    auto ctx = contextOf(*this);
    if (!ctx) return;
    CoreEngine& engine = ctx->engine;
    // The outcome is marked before the card is dismissed; unlike dismissTakeover, this neither
    // reports to Claude nor moves the focus.
    engine.markAsk(takeover.id, "timed out", "an offer goes away after 15 seconds");
    engine.dismiss(takeover.id);
    for (const auto& item : takeover.items) engine.dismiss(item.id);
}

}  // namespace tarvish
