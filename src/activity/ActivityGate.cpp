// The helper gate: while the user has stopped a helper agent, every PreToolUse hook's gate
// question is answered by the core script from the stop marks; with no mark the answer is empty
// at once. A mark ends when its helper or session ends, or at the first gate question more than
// 30 minutes after it was set. The flag file "gate-on" exists exactly while some mark does.
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>

#include "activity/ActivityMonitor.hpp"
#include "core/CoreEngine.hpp"
#include "sessions/SessionContext.hpp"

namespace tarvish {

std::string ActivityMonitor::gate(const std::string& session, const std::string& agent) {
    expireStops();
    auto context = sessions_.lock();
    if (!context || stopped_.empty()) return "";
    JSONValue::Object helpers;
    for (const auto& [claudeSid, marks] : stopped_) {
        JSONValue::Array ids;
        for (const auto& [id, at] : marks) ids.emplace_back(id);
        helpers.emplace(claudeSid, JSONValue(std::move(ids)));
    }
    const std::string marks = JSONValue::object({{"helpers", JSONValue(std::move(helpers))}}).json();
    const std::string request = JSONValue::object({{"session_id", session}, {"agent_id", agent}}).json();
    std::string answer = context->engine.string("gateDecision", {marks, request});
    return answer == "undefined" ? std::string() : answer;
}

void ActivityMonitor::helperEnded(const std::string& session, const std::optional<std::string>& agent) {
    auto marks = stopped_.find(session);
    if (marks != stopped_.end()) {
        if (agent) {
            std::string bare = *agent;
            for (auto at = bare.find("agent-"); at != std::string::npos; at = bare.find("agent-")) bare.erase(at, 6);
            marks->second.erase(bare);
            marks->second.erase(*agent);
        } else {
            marks->second.clear();
        }
        if (marks->second.empty()) stopped_.erase(marks);
    }
    writeGateFlag();
}

void ActivityMonitor::expireStops() {
    const double cutoff = MainQueue::now() - stopMarkSeconds;
    for (auto it = stopped_.begin(); it != stopped_.end();) {
        std::erase_if(it->second, [cutoff](const auto& mark) { return mark.second <= cutoff; });
        it = it->second.empty() ? stopped_.erase(it) : std::next(it);
    }
    writeGateFlag();
}

void ActivityMonitor::writeGateFlag() {
    const std::string path = gateFlagPath();
    if (stopped_.empty()) {
        ::unlink(path.c_str());
        return;
    }
    // Created empty when missing; an existing flag is left as it is.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) ::close(fd);
}

}  // namespace tarvish
