// AppState's creation, start-up, bar refresh, the core script's path callback, the catalog
// notice, the forwarders to the view choices and shut-down.
#include "app/AppState.hpp"
#include "chat/ChatModels.hpp"
#include "room/RoomStore.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "activity/ActivityExplain.hpp"
#include "activity/ActivityMonitor.hpp"
#include "app/AppPhoneContext.hpp"
#include "app/AppWindowHost.hpp"
#include "app/CatalogStoreHost.hpp"
#include "app/HookRouter.hpp"
#include "app/SocketServer.hpp"
#include "core/BarModel.hpp"
#include "core/ToolDetection.hpp"
#include "core/AppEngine.hpp"
#include "core/ButtonStore.hpp"
#include "core/CatalogStore.hpp"
#include "core/CoreEngine.hpp"
#include "core/KnownProjects.hpp"
#include "core/Settings.hpp"
#include "core/ToolInfo.hpp"
#include "outside/SplitBarController.hpp"
#include "outside/TerminalWatch.hpp"
#include "phone/PhoneLink.hpp"
#include "platform/AtomicFile.hpp"
#include "platform/Background.hpp"
#include "platform/Defaults.hpp"
#include "platform/FirstWindow.hpp"
#include "platform/Log.hpp"
#include "platform/Paths.hpp"
#include "platform/Privacy.hpp"
#include "platform/Trace.hpp"
#include "room/ShareStore.hpp"
#include "sessions/Modes.hpp"
#include "sessions/Session.hpp"
#include "sessions/SessionContext.hpp"
#include "sessions/SessionUI.hpp"
#include "sessions/TranscriptTail.hpp"
#include "sessions/ViewPrefs.hpp"
#include "setup/NewProjectContext.hpp"
#include "windows/Analytics.hpp"
#include "windows/GridPicks.hpp"
#include "windows/WindowContext.hpp"
#include "windows/WindowHost.hpp"

namespace tarvish {

namespace {

// The data folder's own files and those of its sub-folders (catalog, chats) one level down.
constexpr int leftoverDepth = 2;

std::shared_ptr<AppState>& sharedSlot() {
    static std::shared_ptr<AppState> slot;
    return slot;
}

}  // namespace

std::string AppState::scriptText(std::string answer) {
    // The engine's answer after a script failure, never a value of the script's.
    return answer == "undefined" ? std::string() : answer;
}

AppState::Services AppState::Services::inert() {
    Services s;
    s.loadCatalog = s.refreshCatalog = s.watchTerminals = s.startAnalytics = s.startActivity = s.seedProjects =
        [](AppState&) {};
    // This slot must stay filled: boot() skips the other services when they are empty, but falls
    // back to the real server_->start() when startServer is.
    s.startServer = [](SocketServer&) { return okStatus(); };
    return s;
}

AppState& AppState::shared() { return *sharedPtr(); }

CoreEngine& appEngine() { return AppState::shared().engine(); }

// The slot is empty until create() returns, so nothing run by the AppState constructor may call
// shared(), sharedPtr() or appEngine(): it would find no state and start creating another. There
// is no lock, hence the main-thread rule.
std::shared_ptr<AppState> AppState::sharedPtr() {
    auto& slot = sharedSlot();
    if (!slot) {
        slot = create();
        // Listen-only and the mode switch look the application's sessions up.
        Modes::setApplicationSessions(slot->sessionContext());
        // The phone link reads the application's one state through its context, which lives
        // as long as the state (the whole process).
        static std::shared_ptr<PhoneContext> phone;
        // The context's pointer also owns the state, so this static is a second owner beside the
        // slot; emptying the slot alone would not destroy the state.
        phone = appPhoneContext(slot);
        PhoneLink::useContext(phone);
    }
    return slot;
}

std::shared_ptr<AppState> AppState::create() { return create(std::make_unique<CoreEngine>()); }

std::shared_ptr<AppState> AppState::create(std::unique_ptr<CoreEngine> engine) {
    // The constructor is private, so make_shared cannot reach it. weak_from_this() works only once
    // this shared_ptr exists, so callbacks that need it are connected in boot() and not in the
    // constructor.
    std::shared_ptr<AppState> state(new AppState(std::move(engine)));
    return state;
}

// Members are initialised in the order of their declaration, not of this list. toolCatalog_ comes
// before engine_ and so takes *engine while the parameter still owns it; from engine_ on, the
// parameter is null and *engine_ must be used. The move leaves the engine at the same address.
AppState::AppState(std::unique_ptr<CoreEngine> engine)
    : claudeHistory(Paths::home() + "/.claude/history.jsonl"),
      toolCatalog_(std::make_unique<ToolCatalog>(*engine)),
      tools(toolCatalog_->tools),
      enabledTools(toolCatalog_->enabledTools),
      toolStatus(toolCatalog_->toolStatus),
      presetOverrides(toolCatalog_->presetOverrides),
      engine_(std::move(engine)),
      settings_(std::make_unique<Settings>(*engine_)),
      hooks_(std::make_unique<HookRouter>(*this)),
      buttons_(std::make_unique<ButtonStore>(*engine_)),
      knownProjects_(std::make_unique<KnownProjects>([this](const std::string& path) { return mayLook(path); })),
      viewPrefs_(std::make_unique<ViewPrefs>()),
      gridPicks_(std::make_unique<GridPicks>()),
      chats_(std::make_unique<ChatModels>()) {
    sessionContext_ = std::make_shared<SessionContext>(
        SessionContext{table_, *this, *this, *engine_, viewPrefs_->bubblesValue(), *settings_, *toolCatalog_});
    newProjectContext_ = std::make_shared<NewProjectContext>(*knownProjects_, *engine_, *this, newProject);
    windowHost_ = appWindowHost(*this);
    // Dereferences newProjectContext_ and windowHost_, so both must be made before it.
    windowContext_ = std::make_shared<WindowContext>(table_, *this, *viewPrefs_, *gridPicks_, *chats_, *knownProjects_, *settings_,
                                                     *toolCatalog_, *engine_, *newProjectContext_, *windowHost_);
    toolCatalog_->edited.connect([this](bool choiceChanged) {
        if (choiceChanged) saveConfig(toolCatalog_->enabledTools.get());
        else saveConfig();
    });
    toolCatalog_->detectWanted.connect([this] { detectEnvironment(); });

    services.loadCatalog = [](AppState& app) {
        // The store belongs to this state, so its host gets a weak pointer; an owning one would
        // form a cycle that keeps both alive.
        app.setCatalog(std::make_unique<CatalogStore>(catalogStoreHost(app.weak_from_this())));
        app.catalog()->loadCached();
    };
    // The fetch waits for the first window on screen: nothing of the start needs its answer.
    services.refreshCatalog = [](AppState& app) {
        FirstWindow::afterShown([weak = app.weak_from_this()] {
            if (auto state = weak.lock(); state && state->catalog()) state->catalog()->refresh();
        });
    };
    services.watchTerminals = [](AppState& app) {
        app.setTerminalWatch(std::make_unique<TerminalWatch>(app.weak_from_this()));
    };
    services.startServer = [](SocketServer& server) { return server.start(); };
    services.startAnalytics = [](AppState& app) { Analytics::shared().start(app.windowContext().weak_from_this()); };
    services.startActivity = [](AppState& app) {
        ActivityMonitor::shared().start(app.sessionContext());
        ActivityExplain::shared().sessions = app.sessionContext();
    };
    services.seedProjects = [](AppState& app) { app.seedProjectsFromClaudeHistory(); };
}

// The body runs while all members still exist. table_ is the first member and so is destroyed
// last, after engine_: sessions still in it outlive the engine, and their tails have to stop here.
AppState::~AppState() {
    // A transcript tail reads with the engine: none may outlive it.
    for (const auto& session : table_.allSessions())
        if (session->tail) session->tail->stop();
    // The engine may outlive nothing that points back here: drop its callbacks first.
    if (engine_) {
        engine_->resolvePath = nullptr;
        engineChanged_.disconnect();
    }
}

std::shared_ptr<Session> AppState::makeSession(const std::string& id, const std::string& project,
                                               std::optional<std::string> command) {
    return std::make_shared<Session>(id, project, sessionContext_, std::move(command));
}

void AppState::setCatalog(std::unique_ptr<CatalogStore> store) { catalog_ = std::move(store); }
void AppState::setTerminalWatch(std::unique_ptr<TerminalWatch> watch) { terminalWatch_ = std::move(watch); }

// Both callbacks hold the state weakly, because the state owns the engine that stores them. Once
// the state is gone, a path question gets no answer and a change report does nothing.
void AppState::connectEngine() {
    std::weak_ptr<AppState> weak = weak_from_this();
    engine_->resolvePath = [weak](const std::string& sessionId, const std::string& path) -> std::optional<std::string> {
        if (auto app = weak.lock()) return app->resolve(sessionId, path);
        return std::nullopt;
    };
    // Dropping the old connection first keeps a repeated call from refreshing the bars twice per
    // change.
    engineChanged_.disconnect();
    engineChanged_ = engine_->changed.connect([weak] {
        auto app = weak.lock();
        if (!app) return;
        if (const auto& tabs = app->engine().changedTabs())
            app->refreshBars(*tabs);
        else
            app->refreshBars();
    });
}

void AppState::boot() {
    if (booted_) return;
    // Set before the work, so a boot() reached from one of the steps below returns at once instead
    // of starting the services twice.
    booted_ = true;

    Paths::ensure();
    // Connected before the configuration and the catalog load, so that engine changes during those
    // steps already reach the bars and path questions are answered.
    connectEngine();
    RoomStore::shared().attach(sessionContext_);
    loadConfig();
    if (services.loadCatalog) services.loadCatalog(*this);
    // Read after the cached catalog had its chance to load; when there was none, this publishes
    // whatever tools the engine holds.
    tools.set(engine_->tools());
    catalogVersion.set(scriptText(engine_->catalogVersion()));
    if (services.refreshCatalog) services.refreshCatalog(*this);
    buttons_->loadUser();
    if (services.seedProjects) services.seedProjects(*this);
    if (services.watchTerminals) services.watchTerminals(*this);

    // The hook socket. Without a safe path, or when it cannot start, the application goes on
    // without hook requests; shells still get the chosen path.
    if (auto path = SocketServer::choosePath(Paths::runDir(), ::getpid(), ::getuid())) {
        socketPath_ = *path;
        server_ = std::make_unique<SocketServer>(socketPath_);
        std::weak_ptr<AppState> weak = weak_from_this();
        // The handler is set before the server starts, so no request can arrive without one. If
        // the state is gone, the reply is still called, with no answer, and is not left pending.
        server_->setOnMessage([weak](const JSONValue& request, const std::string&, SocketServer::Reply reply) {
            if (auto app = weak.lock())
                app->handle(request, std::move(reply));
            else
                reply(std::nullopt);
        });
        Status started = services.startServer ? services.startServer(*server_) : server_->start();
        if (!started) systemLog("Tarvish socket failed: " + started.error().message);
    } else {
        systemLog("Tarvish socket failed: no safe folder for the socket");
    }

    cleanStaleSockets();
    // Writes cut short by a kill leave their temporary files in the folders written most.
    Background::run([] {
        // The data folder is searched to leftoverDepth, the other two to removeLeftovers()'s
        // default. The task touches no member, so it may outlast the state.
        int removed = AtomicFile::removeLeftovers(Paths::tarvishDir(), leftoverDepth) +
                      AtomicFile::removeLeftovers(std::filesystem::path(Defaults::standardPath()).parent_path().string()) +
                      AtomicFile::removeLeftovers(Paths::home() + "/.claude");
        if (removed > 0) trace("start: removed " + std::to_string(removed) + " unfinished temporary file(s)");
    });
    if (services.startAnalytics) services.startAnalytics(*this);
    if (services.startActivity) services.startActivity(*this);
}

void AppState::shutdown() {
    Analytics::shared().flush(true);
    // There is no server before boot() or without a socket path, and a negative descriptor means
    // there is no open socket to stop.
    if (server_ && server_->fd() >= 0) server_->stop();
    // No hook comes in any more: the share files still waiting go to disk before the quit.
    ShareStore::flush();
}

// With no bar changed the usage report is skipped; with one changed, all controllers are reported,
// not just that one.
void AppState::refreshBars() {
    if (!table_.refreshBars(*engine_)) return;
    for (const auto& controller : allUis()) Analytics::shared().reportVisible(*controller);
}

void AppState::refreshBars(const std::set<std::string>& tabs) {
    for (const auto& id : table_.refreshBars(*engine_, tabs))
        if (auto controller = ui(id)) Analytics::shared().reportVisible(*controller);
}

std::optional<std::string> AppState::resolve(const std::string& sessionId, const std::string& path) const {
    if (path.empty()) return std::nullopt;
    auto found = this->session(sessionId);
    if (!found) return std::nullopt;
    const Session& session = *found;

    std::string expanded = path;
    // Only the plain home form is expanded: with home /home/u, "~/a.txt" becomes "/home/u/a.txt",
    // while "~bob/a.txt" stays as it is and is treated as a relative path below.
    if (expanded == "~" || expanded.rfind("~/", 0) == 0) expanded = Paths::home() + expanded.substr(1);

    std::vector<std::string> candidates;
    if (!expanded.empty() && expanded[0] == '/') {
        candidates.push_back(expanded);
    } else {
        // The session's current folder goes before its project. With cwd /p/build and project /p,
        // "src/a.c" is tried as /p/build/src/a.c, then as /p/src/a.c, and the first one found is
        // the answer.
        candidates.push_back(session.cwd.get() + "/" + expanded);
        candidates.push_back(session.project + "/" + expanded);
    }

    auto answer = [](const std::string& abs, bool exists, bool isDir) {
        return JSONValue::object({{"abs", abs}, {"exists", exists}, {"isDir", isDir}}).json();
    };
    for (const auto& candidate : candidates) {
        // The privacy rule and stat() get the same standardised path, so what was judged is what
        // is looked at.
        std::string abs = Privacy::standardize(candidate);
        // A refused path is reported as not existing, whatever is there.
        if (!mayLook(abs)) continue;
        struct stat st {};
        // stat() follows links, so a link to a folder gives isDir true, while a dangling link
        // counts as missing and lets the next candidate be tried.
        if (::stat(abs.c_str(), &st) == 0) return answer(abs, true, S_ISDIR(st.st_mode));
    }
    // Reached when each candidate was refused or missing. The list has at least one entry here, so
    // front() is valid; for a relative path the answer names the place under cwd.
    return answer(Privacy::standardize(candidates.front()), false, false);
}

void AppState::catalogChanged(const std::string& version, const std::string& source) {
    // The tools are published before the version, so an observer of catalogVersion already reads
    // the new list.
    tools.set(engine_->tools());
    catalogVersion.set(version);
    systemLog("Tarvish catalog " + version + " loaded from " + source);
}

bool AppState::bubbles() const { return viewPrefs_->bubbles(); }
bool AppState::showAll() const { return viewPrefs_->showAll(); }
void AppState::setShowAll(bool on) { viewPrefs_->setShowAll(on); }
Published<bool>& AppState::bubblesValue() { return viewPrefs_->bubblesValue(); }
Published<bool>& AppState::showAllValue() { return viewPrefs_->showAllValue(); }

void AppState::setBubbles(bool on) {
    // Applied on every assignment, also of an unchanged value.
    viewPrefs_->setBubbles(on);
    for (const auto& session : allSessions()) session->terminal->refreshBubbles();
}

// The monitor is one per process, so a second AppState made with create() returns the same object.
ActivityPill& AppState::activityPill() const { return ActivityMonitor::shared(); }

}  // namespace tarvish
