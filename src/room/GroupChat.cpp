#include "room/GroupChat.hpp"

#include <filesystem>
#include <map>
#include <memory>
#include <set>

#include "transcript/ChatLog.hpp"
#include "core/CoreEngine.hpp"
#include "platform/AtomicFile.hpp"
#include "platform/MainQueue.hpp"
#include "platform/SafeFile.hpp"
#include "platform/Text.hpp"
#include "platform/Trace.hpp"
#include "room/AskedStore.hpp"
#include "room/Asker.hpp"
#include "room/RoomSession.hpp"
#include "transcript/ChatFiles.hpp"
#include "room/ShareStore.hpp"
#include "sessions/Session.hpp"
#include "sessions/SessionName.hpp"

namespace tarvish::GroupChat {

namespace {

struct Summary {
    double upTo = 0;  // ms since 1970 of the newest line it covers
    std::string text;
};

std::mutex lock;                          // guards summaries and making, and the summary file read
std::map<std::string, Summary> summaries;  // read from its file or made in this run
std::set<std::string> making;              // chats whose summary is being made

std::string summaryFile(const std::string& key) { return ChatFiles::file(key, ".summary.json"); }

// Under the lock.
std::optional<Summary> summaryOf(const std::string& key) {
    if (auto found = summaries.find(key); found != summaries.end()) return found->second;
    auto read = AtomicFile::read(summaryFile(key));
    if (read.state != AtomicFile::ReadState::ok) return std::nullopt;
    auto v = JSONValue::parse(read.bytes);
    auto upTo = v ? v->numberAt("upTo") : std::nullopt;
    auto text = v ? v->stringAt("text") : std::nullopt;
    if (!upTo || !text) return std::nullopt;
    Summary s{*upTo, *text};
    summaries[key] = s;
    return s;
}

void keep(const std::string& key, const Summary& s) {
    {
        std::lock_guard<std::mutex> hold(lock);
        summaries[key] = s;
    }
    std::error_code ec;
    std::filesystem::create_directories(ChatFiles::folder(), ec);
    AtomicFile::write(summaryFile(key), JSONValue::object({{"upTo", s.upTo}, {"text", s.text}}).json());
}

double millis(std::chrono::system_clock::time_point at) {
    return static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count());
}

// 0001-01-01T00:00:00Z in ms since 1970: a line without a usable date.
constexpr double earliest = -62135596800000.0;

}  // namespace

std::vector<JSONValue> sideOf(const std::string& transcript) {
    std::vector<JSONValue> out;
    size_t start = 0;
    while (start < transcript.size()) {
        size_t end = transcript.find('\n', start);
        if (end == std::string::npos) end = transcript.size();
        std::string_view piece(transcript.data() + start, end - start);
        start = end + 1;
        if (piece.empty()) continue;
        auto record = JSONValue::parse(piece);
        if (!record || !record->isObject()) continue;
        if (record->boolAt("isSidechain") == true || record->boolAt("isMeta") == true) continue;
        const std::string type = record->stringOr("type");
        if (type != "user" && type != "assistant") continue;
        double at = earliest;
        if (auto stamp = record->stringAt("timestamp"))
            if (auto d = ChatLog::date(*stamp)) at = millis(*d);
        JSONValue message = (*record)["message"].value_or(JSONValue());
        if (!message.isObject()) message = JSONValue::object();
        if (message.stringAt("model") == std::string("<synthetic>")) continue;
        std::vector<std::string> texts;
        auto content = message["content"];
        if (content && content->string()) {
            texts.push_back(*content->string());
        } else if (content && content->arrayItems()) {
            for (const auto& block : *content->arrayItems())
                if (block.isObject() && block.stringAt("type") == std::string("text"))
                    if (auto t = block.stringAt("text")) texts.push_back(*t);
        }
        for (auto text : texts) {
            if (type == "user") text = ChatLog::withoutPasteTags(text);
            text = Text::trim(text);
            if (text.empty() || ChatLog::isHarness(text)) continue;
            out.push_back(JSONValue::object({{"who", type == "user" ? "you" : "claude"}, {"text", text}, {"at", at}}));
        }
    }
    if (out.size() > sideLines) out.erase(out.begin(), out.end() - sideLines);
    return out;
}

std::vector<JSONValue> claudeSide(const std::shared_ptr<Session>& session) {
    std::optional<std::string> path;
    MainQueue::runOnMain([&] {
        if (!session) return;
        if (auto open = RoomSession::listed(*session)) path = open->transcriptPath();
    });
    if (!path) return {};
    // The transcript's end only: it may be of any size (or not a file at all). The line cut
    // where the read begins is dropped.
    auto read = SafeFile::readTail(*path, sideTailBytes, SafeFile::Links::follow);
    if (!read.ok()) return {};
    if (read.size > read.bytes.size()) {
        const auto firstEnd = read.bytes.find('\n');
        read.bytes.erase(0, firstEnd == std::string::npos ? read.bytes.size() : firstEnd + 1);
    }
    return sideOf(read.bytes);
}

JSONValue entry(const AskedAnswer& answer, const std::vector<JSONValue>& side) {
    double at = millis(answer.at);
    const std::string asked = answer.forPrompt ? Text::trim(*answer.forPrompt) : std::string();
    if (!asked.empty())
        for (auto it = side.rbegin(); it != side.rend(); ++it) {
            if (it->stringOr("who") != "you" || Text::trim(it->stringOr("text")) != asked) continue;
            if (auto lineAt = it->numberAt("at"); lineAt && *lineAt >= at) at = *lineAt + 1;
            break;
        }
    return JSONValue::object({{"who", answer.who}, {"text", answer.answer}, {"at", at}});
}

std::string prompt(const std::string& guest, const std::string& instruction, const std::string& selection,
                   const std::shared_ptr<Session>& session, const std::vector<AskedAnswer>& round) {
    std::string key, project, shared;
    std::vector<AskedAnswer> stored;
    // The session's core script writes the prompt (looked up on the main thread at each use).
    auto engine = [&session]() -> CoreEngine& { return RoomSession::engine(session.get()); };
    MainQueue::runOnMain([&] {
        if (!session) return;
        key = Asker::storeKey(*session);
        stored = AskedStore::shared().items(key);
        project = sessionName(*session);
        shared = ShareStore::shared().block(key, guest, engine());
    });
    const auto side = claudeSide(session);
    std::set<std::string> inRound;
    for (const auto& a : round) inRound.insert(a.id);
    JSONValue::Array storedLines, roundLines;
    for (const auto& a : stored)
        if (!a.pending && !a.failed && !inRound.count(a.id) && !a.answer.empty()) storedLines.push_back(entry(a, side));
    for (const auto& a : round) roundLines.push_back(entry(a, side));
    std::optional<Summary> summary;
    {
        std::lock_guard<std::mutex> hold(lock);
        summary = summaryOf(key);
    }
    auto state = [&](const std::optional<Summary>& s) {
        JSONValue::Object o{{"guest", guest},        {"instruction", instruction},
                            {"project", project},    {"shared", shared},
                            {"selection", selection}, {"claudeSide", JSONValue(JSONValue::Array(side.begin(), side.end()))},
                            {"stored", JSONValue(storedLines)}, {"round", JSONValue(roundLines)}};
        if (s) o["summary"] = JSONValue::object({{"upTo", s->upTo}, {"text", s->text}});
        return JSONValue(std::move(o));
    };
    auto ask = [&engine](const JSONValue& st) {
        CoreEngine::GroupRound out;
        MainQueue::runOnMain([&] { out = engine().groupRound(st); });
        return out;
    };
    const auto first = ask(state(summary));
    {
        std::lock_guard<std::mutex> hold(lock);
        if (!first.due || making.count(key)) return first.prompt;
        making.insert(key);
    }
    std::string summaryPrompt;
    MainQueue::runOnMain([&] {
        std::string text = engine().string("groupSummaryPrompt", {first.older.json(), summary ? summary->text : ""});
        // The summary is written by a guest model too: it gets no secret either.
        summaryPrompt = text == "undefined" ? std::string() : Asker::withoutSecrets(text, engine());
    });
    const auto made = Asker::run(summaryModel, summaryPrompt, std::nullopt);
    const auto* older = first.older.arrayItems();
    trace("group summary key=" + key.substr(0, 8) + " older=" + std::to_string(older ? older->size() : 0) +
          " ok=" + (made.failed ? "false" : "true"));
    auto done = [&] {
        std::lock_guard<std::mutex> hold(lock);
        making.erase(key);
    };
    if (made.failed) {
        done();
        return first.prompt;
    }
    double upTo = 0;
    if (older && !older->empty())
        if (auto at = older->back().numberAt("at")) upTo = *at;
    Summary fresh{upTo, made.text};
    keep(key, fresh);
    const auto second = ask(state(fresh));
    done();
    return second.prompt;
}

}  // namespace tarvish::GroupChat
