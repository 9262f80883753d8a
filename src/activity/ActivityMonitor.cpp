#include "activity/ActivityMonitor.hpp"

#include <unistd.h>

#include <filesystem>

#include "activity/ActivityCore.hpp"
#include "activity/ActivityLook.hpp"
#include "activity/ActivityWorker.hpp"
#include "core/BarModel.hpp"
#include "core/CoreEngine.hpp"
#include "platform/Paths.hpp"
#include "sessions/Modes.hpp"
#include "sessions/Session.hpp"
#include "sessions/SessionContext.hpp"
#include "sessions/SessionTable.hpp"
#include "sessions/SessionTerminal.hpp"
#include "sessions/SessionUI.hpp"

namespace tarvish {

ActivityMonitor::ActivityMonitor() {
    // The monitor lives as long as its Published members: the connections need no undoing.
    auto pill = [this](const auto&) { pillChanged.emit(); };
    snapshot.changed().connect(pill);
    openInWindow.changed().connect(pill);
    floatingOpen.changed().connect(pill);
}
ActivityMonitor::~ActivityMonitor() = default;

ActivityMonitor& ActivityMonitor::shared() {
    // Kept for the whole process (never destroyed), so that nothing waits for its thread at exit.
    static auto* instance = new std::shared_ptr<ActivityMonitor>(create());
    return **instance;
}

std::shared_ptr<ActivityMonitor> ActivityMonitor::create() {
    return std::shared_ptr<ActivityMonitor>(new ActivityMonitor());
}

ActivityPill::State ActivityMonitor::pillState() const {
    const ActivityCounts& counts = snapshot.get().counts;
    State state;
    state.claudes = static_cast<int>(counts.claudes);
    state.left = static_cast<int>(counts.left);
    state.label = ActivityLook::pillLabel(counts);
    state.dot = ActivityLook::pillDot(counts);
    state.openInWindow = openInWindow.get();
    state.floatingOpen = floatingOpen.get();
    return state;
}

std::string ActivityMonitor::gateFlagPath() const { return (runDir.empty() ? Paths::runDir() : runDir) + "/gate-on"; }

std::string ActivityMonitor::lastSessions() const {
    if (!core_ || !worker_) return "";
    std::string out;
    auto worker = worker_;
    core_->post([&out, worker] { out = worker->lastSessions(); });
    core_->flush();
    return out;
}

void ActivityMonitor::start(std::weak_ptr<SessionContext> sessions) {
    sessions_ = std::move(sessions);
    worker_.reset();
    core_.reset();
    core_ = std::make_unique<ActivityCore>(scriptPath);
    worker_ = std::make_shared<ActivityWorker>(*core_);
    // Stop marks live in memory only: a flag left by an earlier run means nothing now.
    std::error_code ec;
    std::filesystem::remove(gateFlagPath(), ec);
    // Listen-only never outlives the process: its kept messages and flag files from an earlier
    // run are cleared once at each launch.
    Modes::clearListen();
    std::weak_ptr<ActivityMonitor> weak = weak_from_this();
    timer_ = MainQueue::every(tickSeconds, [weak] {
        if (auto self = weak.lock()) self->tick();
    });
}

void ActivityMonitor::tick() {
    ++ticks_;
    if (openInWindow.get() || floatingPanel_ || ticks_ % quietTicks == 0) refresh();
}

void ActivityMonitor::refreshSoon() {
    std::weak_ptr<ActivityMonitor> weak = weak_from_this();
    MainQueue::afterDetached(soonSeconds, [weak] {
        if (auto self = weak.lock()) self->refresh();
    });
}

void ActivityMonitor::refresh() {
    auto context = sessions_.lock();
    if (!context || !core_) return;
    const SessionTable& table = context->table;
    if (busy_) {
        again_ = true;
        return;
    }
    busy_ = true;

    for (auto it = known_.begin(); it != known_.end();) it = table.session(*it) ? std::next(it) : known_.erase(it);

    ActivityWork work;
    const auto& bars = table.bars.get();
    for (const auto& session : table.allSessions()) {
        const std::string& id = session->id;
        auto bar = bars.find(id);
        const bool active = bar != bars.end() && bar->second.claudeActive;
        if (active) known_.insert(id);
        // A tab where Claude was never active takes no part; one where it was keeps its place.
        if (!known_.count(id)) continue;

        const auto transcript = session->transcriptPath();
        std::optional<std::string> claudeSid;
        if (bar != bars.end() && bar->second.claudeSessionId) claudeSid = bar->second.claudeSessionId;
        else if (transcript) claudeSid = std::filesystem::path(*transcript).stem().string();
        if (claudeSid) claudeSidOf_[id] = *claudeSid;
        projectOf_[id] = session->project;

        JSONValue object = JSONValue::object(
            {{"id", id}, {"name", std::filesystem::path(session->project).filename().string()}, {"active", active}});
        // Inside a turn (a prompt sent, its end not seen yet), as the core script follows it.
        if (active && context->engine.string("turnUnderWay", {id}) == "1") object = object.with("working", true);
        if (session->tty) object = object.with("tty", *session->tty);
        if (!session->detached) {
            const pid_t shell = session->terminal->shellPid();
            if (shell > 0) object = object.with("shellPid", static_cast<double>(shell));
        }
        if (transcript) {
            object = object.with("log", *transcript);
            work.transcripts.push_back(*transcript);
            std::filesystem::path folder(*transcript);
            folder.replace_extension();
            work.helperFolders.push_back({id, *transcript, (folder / "subagents").string()});
        }
        if (claudeSid) {
            JSONValue::Array ids;
            if (auto marks = stopped_.find(*claudeSid); marks != stopped_.end())
                for (const auto& [agent, at] : marks->second) ids.emplace_back(agent);
            object = object.with("stoppedHelpers", JSONValue(std::move(ids)));
        }
        work.settings[id] = (std::filesystem::path(session->project) / settingsFile).string();
        work.sessions.push_back(std::move(object));
    }
    for (const auto& [claudeSid, marks] : stopped_)
        for (const auto& [agent, at] : marks) work.stoppedAgents.insert(agent);
    work.scope = scopeOf(table);

    std::weak_ptr<ActivityMonitor> weak = weak_from_this();
    auto worker = worker_;
    core_->post([weak, worker, work = std::move(work)] {
        // The monitor's last reference is never taken on this thread: only asked whether it lives.
        if (weak.expired()) return;
        ActivitySnapshot next = worker->refresh(work);
        MainQueue::post([weak, next = std::move(next)]() mutable {
            if (auto self = weak.lock()) self->finish(std::move(next));
        });
    });
}

void ActivityMonitor::finish(ActivitySnapshot next) {
    busy_ = false;
    ++refreshes_;
    snapshot.set(std::move(next));  // published only when it differs
    speakUp();
    if (again_) {
        again_ = false;
        refresh();
    }
}

void ActivityMonitor::toggle(SessionUI& from) {
    auto session = from.session.lock();
    if (!session) return;
    if (session->detached) {
        if (floatingPanel_) {
            floatingPanel_.reset();
            floatingOpen.set(false);
            return;
        }
        if (sessions_.expired() || !makeFloatingPanel) return;
        std::weak_ptr<ActivityMonitor> weak = weak_from_this();
        floatingPanel_ = makeFloatingPanel(from, [weak] {
            auto self = weak.lock();
            if (!self) return;
            // The window is closing by itself: the panel goes once its close handler returned.
            std::shared_ptr<FloatingPanel> closing(std::move(self->floatingPanel_));
            self->floatingOpen.set(false);
            MainQueue::post([closing] {});
        });
        if (!floatingPanel_) return;
        floatingOpen.set(true);
    } else {
        openInWindow.set(!openInWindow.get());
    }
    if (openInWindow.get() || floatingPanel_) refresh();
}

}  // namespace tarvish
