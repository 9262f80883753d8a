#include "activity/ActivityWorker.hpp"

#include <sys/stat.h>

#include <chrono>
#include <filesystem>

#include "activity/ActivityCore.hpp"
#include "platform/SafeFile.hpp"

namespace tarvish {

namespace {

constexpr std::size_t maxMetaBytes = 1u << 20;
constexpr std::size_t maxSettingsBytes = 4u << 20;
constexpr std::string_view helperPrefix = "agent-";
constexpr std::string_view helperExtension = ".jsonl";

std::optional<JSONValue> readObject(const std::string& path, std::size_t cap) {
    auto read = SafeFile::read(path, cap, SafeFile::Links::follow);
    if (!read.ok()) return std::nullopt;
    auto value = JSONValue::parse(read.bytes);
    if (!value || !value->isObject()) return std::nullopt;
    return value;
}

// A file's modification time in milliseconds since 1970; none when it cannot be read.
std::optional<double> modifiedMs(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return static_cast<double>(st.st_mtim.tv_sec) * 1000.0 + static_cast<double>(st.st_mtim.tv_nsec) / 1e6;
}

}  // namespace

double ActivityWorker::nowMs() {
    using namespace std::chrono;
    return duration<double, std::milli>(system_clock::now().time_since_epoch()).count();
}

ActivityWorker::Meta ActivityWorker::readMeta(const std::string& logPath) {
    Meta meta{"Helper", std::nullopt};
    std::string path = logPath;
    if (path.size() >= helperExtension.size() &&
        path.compare(path.size() - helperExtension.size(), helperExtension.size(), helperExtension) == 0)
        path.replace(path.size() - helperExtension.size(), helperExtension.size(), ".meta.json");
    auto object = readObject(path, maxMetaBytes);
    if (!object) return meta;
    if (auto d = object->stringAt("description"))
        meta.description = *d;
    else if (auto t = object->stringAt("agentType"))
        meta.description = *t;
    meta.toolUseId = object->stringAt("toolUseId");
    return meta;
}

ActivityWorker::Meta ActivityWorker::meta(const std::string& logPath) {
    auto found = metas_.find(logPath);
    if (found != metas_.end()) return found->second;
    // The first reading stands for the rest of the process, a missing file's too.
    return metas_.emplace(logPath, readMeta(logPath)).first->second;
}

std::vector<std::string> ActivityWorker::denyRules(const std::optional<std::string>& path) {
    if (!path) return {};
    auto object = readObject(*path, maxSettingsBytes);
    if (!object) return {};
    auto permissions = (*object)["permissions"];
    if (!permissions || !permissions->isObject()) return {};
    auto deny = (*permissions)["deny"];
    if (!deny || !deny->isArray()) return {};
    std::vector<std::string> rules;
    for (const auto& rule : *deny->arrayItems()) {
        auto text = rule.string();
        if (!text) return {};
        rules.push_back(*text);
    }
    return rules;
}

void ActivityWorker::feedLog(const std::string& key, const std::string& path) {
    ActivityLogFeed::Script script;
    if (core_.hasScript()) {
        script.feed = [this](const std::string& k, const std::string& lines) { core_.call("activityFeed", {k, lines}); };
        script.forget = [this](const std::string& k) { core_.call("activityForget", {k}); };
    }
    feed_.feed(key, path, script);
}

ActivitySnapshot ActivityWorker::refresh(const ActivityWork& work) {
    const double now = nowMs();
    if (work.sessions.empty() && !core_.loaded()) {
        // No tab has had Claude yet: the script would answer the empty snapshot and keep
        // nothing, so it is not loaded for that. The table is still listed, so that the processor
        // use in the first refresh with a session counts from here, as it always does.
        lastSessions_ = JSONValue(JSONValue::Array{}).json();
        listing(work.scope);
        return ActivitySnapshot::empty();
    }
    for (const auto& transcript : work.transcripts) feedLog(transcript, transcript);

    std::map<std::string, JSONValue::Array> helpers;
    for (const auto& place : work.helperFolders) {
        std::error_code ec;
        std::filesystem::directory_iterator it(place.folder, ec), end;
        for (; !ec && it != end; it.increment(ec)) {
            const std::string name = it->path().filename().string();
            if (name.size() <= helperPrefix.size() + helperExtension.size() || name.rfind(helperPrefix, 0) != 0 ||
                name.compare(name.size() - helperExtension.size(), helperExtension.size(), helperExtension) != 0)
                continue;
            const std::string path = it->path().string();
            const double modified = modifiedMs(path).value_or(0);  // unreadable: the distant past
            const std::string agent =
                name.substr(helperPrefix.size(), name.size() - helperPrefix.size() - helperExtension.size());
            if (!(now - modified < helperQuietSeconds * 1000) && !work.stoppedAgents.count(agent)) continue;
            const Meta m = meta(path);
            feedLog(place.transcript + "#" + agent, path);
            JSONValue helper =
                JSONValue::object({{"id", agent}, {"description", m.description}, {"mtime", modified}});
            if (m.toolUseId) helper = helper.with("toolUseId", *m.toolUseId);
            helpers[place.session].push_back(std::move(helper));
        }
    }

    JSONValue::Array sessions;
    for (const auto& session : work.sessions) {
        const std::string id = session.stringOr("id");
        JSONValue::Array deny;
        auto settings = work.settings.find(id);
        for (auto& rule : denyRules(settings == work.settings.end() ? std::nullopt : std::optional(settings->second)))
            deny.emplace_back(std::move(rule));
        sessions.push_back(session.with("helpers", JSONValue(std::move(helpers[id]))).with("deny", JSONValue(std::move(deny))));
    }
    lastSessions_ = JSONValue(std::move(sessions)).json();

    const std::string table = ProcessTable::text(listing(work.scope));
    const std::string answer = core_.call("activityUpdate", {lastSessions_, table, now}).value_or("");
    auto snapshot = ActivitySnapshot::decodeText(answer);
    return snapshot ? std::move(*snapshot) : ActivitySnapshot::empty();
}

std::vector<ActivityWorker::Target> ActivityWorker::pick(const std::vector<std::string>& keys) {
    std::vector<Target> out;
    for (const auto& key : keys) {
        if (!core_.hasScript()) {
            out.push_back({key, ""});
            continue;
        }
        out.push_back({key, core_.call("activityTargets", {key}).value_or("")});
    }
    return out;
}

void ActivityWorker::markStopped(const std::string& key) {
    if (core_.hasScript()) core_.call("activityMarkStopped", {key});
}

std::vector<ProcessTable::Row> ActivityWorker::listing(const StopGuard::Scope& scope) {
    return lineage_.traced(table_.rows(), scope);
}

std::vector<bool> ActivityWorker::signal(const std::vector<Target>& targets, int signal, pid_t own,
                                         const StopGuard::Scope& scope, const std::function<void(pid_t, int)>& sent) {
    const auto rows = listing(scope);
    const std::string table = ProcessTable::text(rows);
    std::vector<bool> reached;
    for (const auto& target : targets) {
        bool any = false;
        const std::string answer =
            core_.call("activityVerify", {table, target.targets, nowMs(), static_cast<double>(own)}).value_or("");
        for (pid_t pid : StopGuard::idsOf(answer, own)) {
            if (!guard_.allows(rows, pid, scope)) continue;
            for (const auto& row : rows) {
                if (row.pid != pid) continue;
                if (StopGuard::send(pid, row.start, signal)) {
                    any = true;
                    if (sent) sent(pid, signal);
                }
                break;
            }
        }
        reached.push_back(any);
    }
    return reached;
}

}  // namespace tarvish
