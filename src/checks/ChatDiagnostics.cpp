#include "checks/ChatDiagnostics.hpp"

#include <algorithm>
#include <map>
#include <ostream>

#include "app/AppState.hpp"
#include "transcript/ChatLog.hpp"
#include "transcript/ChatLogCache.hpp"
#include "core/CoreEngine.hpp"
#include "platform/AtomicFile.hpp"
#include "room/AskedStore.hpp"
#include "room/Asker.hpp"

namespace tarvish::ChatDiagnostics {

namespace {

AskedAnswer sampleAnswer() {
    return AskedAnswer::contextAnswer("s", "chatgpt:gpt-6.2-astra", "Pineapple-42: the canned test reply. Round once, at the end.",
                                      std::chrono::system_clock::now(), "the conversation");
}

// 0-based position of the first element that holds, as text; `none` when there is none.
template <class List, class Holds>
std::string positionOf(const List& list, Holds holds, const char* none) {
    auto it = std::find_if(list.begin(), list.end(), holds);
    return it == list.end() ? none : std::to_string(it - list.begin());
}

}  // namespace

std::string mentionSample(bool claude) {
    CoreEngine& engine = AppState::shared().engine();
    const std::vector<AskedAnswer> answers{sampleAnswer()};
    if (claude) return Asker::mentionContext(answers, {}, "UserPromptSubmit", "", engine).json();
    return Asker::mentionStop(answers, {}, "@chatgpt come join the chat", engine).first;
}

void showMerge(const std::string& transcript, const std::string& answersFile, std::ostream& out) {
    CoreEngine& engine = AppState::shared().engine();
    auto says = [&engine](const char* name) {
        return [&engine, name](const std::string& text) { return engine.string(name, {text}) == "1"; };
    };
    const auto items = ChatLogCache::shared().items(transcript, says("asksUser"), says("stepFailed"));
    auto read = AtomicFile::read(answersFile);
    const auto answers =
        read.state == AtomicFile::ReadState::ok ? AskedStore::decode(read.bytes) : std::vector<AskedAnswer>{};
    const auto merged = ChatLog::merge(items, answers, {}, {}, std::chrono::system_clock::now(),
                                       ChatLog::Wording::of(engine));
    out << "items " << items.size() << ", merged " << merged.size() << "\n";

    // Ids in the order they first appear, with how often.
    std::vector<std::string> order;
    std::map<std::string, int> count;
    for (const auto& item : merged)
        if (count[item.id]++ == 0) order.push_back(item.id);
    std::vector<std::string> twice;
    for (const auto& id : order)
        if (count[id] > 1) twice.push_back(id);
    out << "duplicate ids: " << twice.size() << " [";
    for (size_t i = 0; i < twice.size() && i < 5; ++i) out << (i ? ", " : "") << JSONValue(twice[i]).json();
    out << "]\n";

    for (const auto& a : answers) {
        const std::string landed = "asked-" + a.id;
        out << a.id.substr(0, 8) << " " << a.who
            << " at=" << positionOf(merged, [&](const ChatItem& i) { return i.id == landed; }, "-") << " anchor="
            << (a.after ? positionOf(items, [&](const ChatItem& i) { return i.id == *a.after; }, "missing")
                        : std::string("missing"))
            << " forPrompt=" << (a.forPrompt ? "yes" : "no") << " say=" << a.say.value_or("-") << "\n";
    }
    out.flush();
}

}  // namespace tarvish::ChatDiagnostics
