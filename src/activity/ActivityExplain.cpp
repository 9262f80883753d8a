#include "activity/ActivityExplain.hpp"

#include <sstream>

#include "activity/ActivityFormat.hpp"
#include "activity/ActivityLook.hpp"
#include "core/AppEngine.hpp"
#include "core/CoreEngine.hpp"
#include "platform/Background.hpp"
#include "platform/MainQueue.hpp"
#include "platform/SafeFile.hpp"
#include "platform/Text.hpp"
#include "room/Asker.hpp"
#include "sessions/Session.hpp"
#include "sessions/SessionContext.hpp"
#include "sessions/SessionTable.hpp"

namespace tarvish {

namespace {

// A transcript larger than this is not searched for the starting call.
constexpr std::size_t transcriptCap = 256u << 20;
// Repeats from this many on are told as a count; fewer read as spending fast.
constexpr long long toldRepeats = 4;

ActivityExplain::Ran commandLine(const std::string& model, const std::string& prompt,
                                 const std::optional<std::string>& cwd) {
    auto ran = Asker::run(model, prompt, cwd);
    return {ran.text, ran.failed};
}

std::string trimmedBlanks(const std::string& s) {
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    const auto last = s.find_last_not_of(" \t");
    return s.substr(first, last - first + 1);
}

bool contains(const std::string& haystack, const std::string& needle) {
    return haystack.find(needle) != std::string::npos;
}

}  // namespace

ActivityExplain& ActivityExplain::shared() {
    static ActivityExplain store;
    return store;
}

ActivityExplain::ActivityExplain() : runner_(commandLine) {}

ActivityExplain::ActivityExplain(Runner runner) : runner_(std::move(runner)) {}

std::optional<ActivityExplain::State> ActivityExplain::state(const std::string& key) const {
    const auto& all = states.get();
    auto it = all.find(key);
    if (it == all.end()) return std::nullopt;
    return it->second;
}

void ActivityExplain::setState(const std::string& key, State state) {
    auto next = states.get();
    next[key] = std::move(state);
    states.set(std::move(next));
}

void ActivityExplain::toggle(const std::string& key, const std::function<void()>& ask) {
    if (open.get() == key) {
        open.set(std::nullopt);
        return;
    }
    open.set(key);
    const auto now = state(key);
    if (now && now->kind != State::Kind::failed) return;
    if (ask) ask();
}

CoreEngine& ActivityExplain::engine() const {
    if (auto context = sessions.lock()) return context->engine;
    return appEngine();
}

JSONValue ActivityExplain::helperInfo(const ActivityHelper& h, const ActivityClaude& c) {
    JSONValue info = JSONValue::object({{"kind", "helper"},
                                        {"description", h.description},
                                        {"perMin", h.perMin},
                                        {"project", c.name}});
    if (auto step = ActivityFormat::step(h.step)) info = info.with("latestStep", *step);
    if (h.looping)
        info = info.with("looping", h.repeats < toldRepeats ? std::string("it is spending tokens fast")
                                                            : "it did the same step " + std::to_string(h.repeats) +
                                                                  " times in a row");
    return info;
}

JSONValue ActivityExplain::procInfo(const ActivityProc& p, const ActivityClaude& c,
                                    const std::optional<std::pair<std::string, std::string>>& step) {
    JSONValue info = JSONValue::object({{"kind", "proc"},
                                        {"command", p.command},
                                        {"cpu", p.cpu},
                                        {"memMB", p.memMB},
                                        {"ageSec", p.ageSec},
                                        {"status", ActivityLook::statusWord(p.status)},
                                        {"project", c.name}});
    if (step) {
        info = info.with("stepCommand", step->first);
        if (!step->second.empty()) info = info.with("stepDescription", step->second);
    }
    return info;
}

std::optional<std::pair<std::string, std::string>> ActivityExplain::startingStep(const ActivityProc& proc,
                                                                                 const std::string& transcript) {
    const std::string command = trimmedBlanks(proc.command);
    std::optional<std::pair<std::string, std::string>> found;
    std::istringstream lines(transcript);
    for (std::string line; std::getline(lines, line);) {
        // Only lines that can hold a Bash call are parsed.
        if (line.empty() || !contains(line, "tool_use") || !contains(line, "\"Bash\"")) continue;
        auto parsed = JSONValue::parse(line);
        if (!parsed || !parsed->isObject()) continue;
        auto message = (*parsed)["message"];
        auto content = message ? (*message)["content"] : std::nullopt;
        const auto* items = content ? content->arrayItems() : nullptr;
        if (!items) continue;
        for (const auto& item : *items) {
            if (!item.isObject() || item.stringAt("type") != std::string("tool_use") ||
                item.stringAt("name") != std::string("Bash"))
                continue;
            auto input = item["input"];
            if (!input || !input->isObject()) continue;
            auto called = input->stringAt("command");
            if (!called || called->empty()) continue;
            const bool matches = (!proc.shortCommand.empty() && contains(*called, proc.shortCommand)) ||
                                 contains(command, *called) || (!command.empty() && contains(*called, command));
            if (matches) found = std::make_pair(*called, input->stringAt("description").value_or(""));
        }
    }
    return found;
}

void ActivityExplain::explain(const ActivityHelper& helper, const ActivityClaude& claude) {
    std::optional<std::string> cwd;
    auto context = sessions.lock();
    if (auto session = context ? context->table.session(claude.id) : nullptr) cwd = session->cwd.get();
    run(helperKey(helper), helperInfo(helper, claude), cwd);
}

void ActivityExplain::explain(const ActivityProc& proc, const ActivityClaude& claude) {
    const std::string key = procKey(proc);
    auto context = sessions.lock();
    auto session = context ? context->table.session(claude.id) : nullptr;
    std::optional<std::string> cwd;
    if (session) cwd = session->cwd.get();
    const auto path = session ? session->transcriptPath() : std::nullopt;
    // Asking at once, so a second click while the transcript is read starts nothing more.
    setState(key, State::asking());
    // The transcript may be large: it is read and searched off the main thread.
    std::weak_ptr<int> alive = life_;
    Background::run([this, alive, key, proc, claude, cwd, path] {
        std::optional<std::pair<std::string, std::string>> step;
        if (path) {
            auto read = SafeFile::read(*path, transcriptCap, SafeFile::Links::follow);
            if (read.ok() && Text::isValidUtf8(read.bytes)) step = startingStep(proc, read.bytes);
        }
        MainQueue::post([this, alive, key, proc, claude, cwd, step] {
            if (!alive.expired()) run(key, procInfo(proc, claude, step), cwd);
        });
    });
}

void ActivityExplain::run(const std::string& key, const JSONValue& info, const std::optional<std::string>& cwd) {
    std::string prompt = engine().string("explainPrompt", {info.json()});
    if (prompt == "undefined") prompt.clear();
    setState(key, State::asking());
    std::weak_ptr<int> alive = life_;
    Background::run([this, alive, runner = runner_, key, prompt, cwd] {
        Ran ran = runner(model, prompt, cwd);
        MainQueue::post([this, alive, key, ran] {
            if (alive.expired()) return;
            if (ran.failed) {
                setState(key, State::failed(ran.text));
                return;
            }
            const bool safe = engine().string("explainSafe", {ran.text}) == "1";
            setState(key, State::answer(ran.text, safe));
        });
    });
}

}  // namespace tarvish
