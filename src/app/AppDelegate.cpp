#include "app/AppDelegate.hpp"

#include "core/Config.hpp"

#include <glib.h>

#include <cstdlib>
#include <filesystem>

#include "app/AppState.hpp"
#include "app/HookInstall.hpp"
#include "core/KnownProjects.hpp"
#include "core/ToolDetection.hpp"
#include "platform/Paths.hpp"
#include "platform/TextSize.hpp"
#include "core/BarModel.hpp"
#include "core/CoreEngine.hpp"
#include "platform/Background.hpp"
#include "platform/ClaudeBinary.hpp"
#include "platform/Defaults.hpp"
#include "platform/FirstWindow.hpp"
#include "sessions/Session.hpp"
#include "phone/PhoneLink.hpp"
#include "phone/PhonePings.hpp"
#include "platform/Trace.hpp"
#include "plugins/PluginFiles.hpp"
#include "setup/EditorAddon.hpp"
#include "windows/Analytics.hpp"
#include "core/ServiceSites.hpp"
#include "core/Updates.hpp"

namespace tarvish {
namespace {

constexpr const char* restoreTabsKey = "restoreTabs";
constexpr const char* restoreBuildKey = "restoreBuild";
constexpr const char* phoneLinkKey = "phoneLinkOn";
constexpr const char* lastProjectKey = "lastProject";

// A Claude Code session id that may follow "claude --resume ": letters, digits and "-" only,
// so nothing of it can change what the shell runs.
bool resumableId(const std::string& id) {
    if (id.empty() || !g_utf8_validate(id.data(), static_cast<gssize>(id.size()), nullptr)) return false;
    for (const char* p = id.c_str(); *p; p = g_utf8_next_char(p)) {
        gunichar c = g_utf8_get_char(p);
        if (c != '-' && !g_unichar_isalnum(c)) return false;
    }
    return true;
}

// The folder a handed-over URL names, when it is a local folder: a file URL or a plain path.
std::optional<std::string> folderOf(const std::string& url) {
    std::string path;
    if (url.rfind("file:", 0) == 0) {
        char* p = g_filename_from_uri(url.c_str(), nullptr, nullptr);
        if (!p) return std::nullopt;
        path = p;
        g_free(p);
    } else if (!url.empty() && url[0] == '/') {
        path = url;
    } else {
        return std::nullopt;
    }
    std::error_code ec;
    if (!std::filesystem::is_directory(path, ec)) return std::nullopt;
    return path;
}

}  // namespace

AppDelegate::LaunchServices AppDelegate::LaunchServices::standard() {
    LaunchServices s;
    s.startUpdates = [] {
        auto& updates = Updates::shared();
        // The website: the configured one, else the first service base of the core script.
        updates.site = []() -> std::optional<std::string> {
            auto& app = AppState::shared();
            auto bases = ServiceSites::bases(app.config(), ServiceSites::siteKey, app.engine().serviceURLs());
            if (bases.empty()) return std::nullopt;
            return bases.front();
        };
        // Its start asks the network: it waits for the first window on screen, and so does the
        // quiet check below.
        FirstWindow::afterShown([] { Updates::shared().start(); });
    };
    s.startPhoneLink = [] { PhoneLink::shared().start(); };
    s.readPhoneNotifyKey = [] { PhonePings::loadKey(); };
    // Reads the packaged add-on with unzip: a process that need not share the start's cores.
    s.ensureEditorAddon = [] { FirstWindow::afterShown([] { EditorAddon::ensure(); }); };
    s.checkUpdatesQuietly = [] { FirstWindow::afterShown([] { Updates::shared().checkQuietly(false); }); };
    s.installClaudeHooks = [] { HookInstall::installClaudeHooks(); };
    s.installTerminalSetup = [] {
        bool ok = HookInstall::installTerminalSetup();
        if (!ok) trace("terminal setup: not every piece was installed");
        return ok;
    };
    // A login shell (and what its start-up files run) on another thread: processes that need
    // not share the start's cores before the window is on screen.
    s.findClaude = [] { FirstWindow::afterShown([] { Background::run([] { ClaudeBinary::askLoginShell(); }); }); };
    return s;
}

AppDelegate& AppDelegate::shared() {
    static AppDelegate* delegate = [] {
        auto* d = new AppDelegate(AppState::sharedPtr(), Defaults::shared());
        d->services = LaunchServices::standard();
        return d;
    }();
    return *delegate;
}

AppDelegate::AppDelegate(std::shared_ptr<AppState> app, Defaults& defaults) : app_(std::move(app)), defaults_(defaults) {}

AppDelegate::~AppDelegate() {
    stopWatchingTabs();
    if (app_) {
        app_->windowFactory = nullptr;
        app_->debugFirstRunLaunch = nullptr;
    }
}

std::string AppDelegate::build() { return TARVISH_VERSION; }

AppDelegate::Options AppDelegate::parseOptions(const std::vector<std::string>& args) {
    Options o;
    for (size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--attach-only") o.attachOnly = true;
        if (args[i] == "--project" && !o.project && i + 1 < args.size()) o.project = args[i + 1];
    }
    return o;
}

bool AppDelegate::configFlag(const char* key) const {
    return app_->config().boolAt(key) == std::optional<bool>(true);
}

std::optional<std::string> AppDelegate::startCommand() const { return sessionCommand(*app_); }

std::optional<std::string> AppDelegate::sessionCommand(AppState& app) {
    if (app.config().boolAt("launchClaude") != std::optional<bool>(true)) return std::nullopt;
    // The core script says what a new project's session runs; nothing when it says nothing.
    std::string command = app.engine().firstSessionCommand();
    if (command.empty()) return std::nullopt;
    return command;
}

void AppDelegate::showWindowFor(Session&) {
    if (host_) host_->showMainWindow();
}

void AppDelegate::didFinishLaunching() {
    if (launched_) return;
    launched_ = true;
    // The settings first: the update service asks the configured site at once.
    readConfigEarly();
    if (services.findClaude) services.findClaude();
    if (services.startUpdates) services.startUpdates();
    if (defaults_.getBool(phoneLinkKey, false) && services.startPhoneLink) services.startPhoneLink();
    if (services.readPhoneNotifyKey) services.readPhoneNotifyKey();
    if (services.ensureEditorAddon) services.ensureEditorAddon();
    if (services.checkUpdatesQuietly) services.checkUpdatesQuietly();
    std::error_code ec;
    const bool setUpBefore = std::filesystem::exists(Paths::home() + "/.claude/commands/tarvish.md", ec);
    if (setUpBefore && services.installClaudeHooks) services.installClaudeHooks();
    // The delegate lives as long as the process; the state's factory is cleared with it.
    app_->windowFactory = [this](Session& s) { showWindowFor(s); };
    app_->debugFirstRunLaunch = [this](std::vector<std::string> tools, std::optional<std::string> project) {
        firstRunLaunch(tools, project);
    };
    app_->boot();
    watchTabs();
    if (options_.attachOnly) return;
    // Claude Code's terminal setup goes in at the first-run window's second step, never here.
    if (configFlag("firstRunDone")) launchInitialSession();
    else if (host_ && host_->showFirstRun()) firstRunShown_ = true;
    else launchInitialSession();
}

void AppDelegate::firstRunLaunch(const std::vector<std::string>& tools, const std::optional<std::string>& project) {
    app_->saveConfig(tools, true);
    firstRunShown_ = false;
    if (host_) host_->closeFirstRun();
    if (project) app_->newSession(*project, startCommand());
    // What was handed over while the window showed is not lost: it opens now.
    if (openHandedOver()) return;
    // Nothing to open: someone who has worked in projects gets a shell in the home folder; a
    // newcomer the main window without a tab, whose empty screen offers a new project.
    const bool hasProjects =
        !app_->knownProjects().list().empty() || !app_->toolDetection().recentProjects.get().empty();
    if (hasProjects) app_->newSession(Paths::home());
    else if (host_) host_->showMainWindow();
}

void AppDelegate::firstRunDismissed() {
    if (configFlag("firstRunDone")) return;  // "Choose Tools" closed: the application goes on
    if (host_ && !host_->hasMainWindow() && !host_->otherWindowsShown()) host_->quit();
}

void AppDelegate::chooseTools() {
    if (host_) host_->showFirstRun();
}

bool AppDelegate::openHandedOver() {
    auto command = startCommand();
    if (!pendingBriefs.empty()) {
        auto briefs = std::move(pendingBriefs);
        pendingBriefs.clear();
        for (const auto& brief : briefs) NewProject::openLorvaneBrief(app_->newProjectContext(), brief);
        if (!app_->order.get().empty()) return true;
    }
    if (!pendingOpen.empty()) {
        auto folders = std::move(pendingOpen);
        pendingOpen.clear();
        for (const auto& folder : folders) app_->newSession(folder, command);
        return true;
    }
    if (!app_->order.get().empty()) return true;
    if (options_.project) {
        app_->newSession(*options_.project, command);
        return true;
    }
    if (const char* env = std::getenv("TARVISH_PROJECT")) {
        app_->newSession(env, command);
        return true;
    }
    return reopenAfterUpdate();
}

void AppDelegate::launchInitialSession() {
    if (openHandedOver()) return;
    // The home-folder shell never starts Claude Code.
    app_->newSession(Paths::home());
}

void AppDelegate::willTerminate() {
    trace("app quitting");
    stopWatchingTabs();
    if (!tabsRemembered_) rememberTabs();
    app_->shutdown();
}

bool AppDelegate::shouldTerminateAfterLastWindowClosed() const {
    return !app_->hasFloatingBars();
}

bool AppDelegate::mainWindowWillClose() {
    bool quitting = shouldTerminateAfterLastWindowClosed() && !(host_ && host_->otherWindowsShown());
    // Closing the window closes every tab; remember them first, or the quit that follows
    // would find none.
    if (quitting) {
        // The window's closing tabs are the quit, not a change to remember.
        stopWatchingTabs();
        rememberTabs();
    }
    return quitting;
}

void AppDelegate::watchTabs() {
    if (orderWatch_.connected()) return;
    orderWatch_ = app_->order.changed().connect([this](const auto&) { tabsChanged(); });
    // The bars carry each tab's Claude Code session, which a reopened tab resumes.
    barsWatch_ = app_->bars.changed().connect([this](const auto&) { tabsChanged(); });
}

void AppDelegate::stopWatchingTabs() {
    orderWatch_.disconnect();
    barsWatch_.disconnect();
    tabsSave_.cancel();
}

void AppDelegate::tabsChanged() {
    // Bars change many times a second while Claude works: the first change schedules one store,
    // and the ones before it runs are taken along.
    if (tabsSave_.active()) return;
    tabsSave_ = MainQueue::after(tabsSaveDelaySeconds, [this] { storeTabs(); });
}

void AppDelegate::rememberTabs() {
    storeTabs();
    tabsRemembered_ = true;
}

void AppDelegate::storeTabs() {
    tabsSave_.cancel();
    JSONValue::Array records;
    const auto& bars = app_->bars.get();
    for (const auto& id : app_->order.get()) {
        auto session = app_->session(id);
        if (!session || session->detached) continue;
        JSONValue::Object record{{"project", JSONValue(session->project)}};
        if (auto bar = bars.find(id); app_->claudeActive(id) && bar->second.claudeSessionId &&
                                      !bar->second.claudeSessionId->empty())
            record["claude"] = JSONValue(*bar->second.claudeSessionId);
        records.push_back(JSONValue(std::move(record)));
    }
    defaults_.set(restoreTabsKey, JSONValue(std::move(records)));
    defaults_.set(restoreBuildKey, JSONValue(build()));
}

bool AppDelegate::isUpdateLaunch() const {
    auto stored = defaults_.get(restoreBuildKey);
    auto text = stored ? stored->string() : std::nullopt;
    return text && !text->empty() && *text != build();
}

bool AppDelegate::reopenAfterUpdate() {
    if (!isUpdateLaunch()) return false;
    auto stored = defaults_.get(restoreTabsKey);
    const JSONValue::Array* list = stored ? stored->arrayItems() : nullptr;
    if (!list || list->empty()) return false;
    // A list with anything but maps of text to text is refused whole.
    for (const auto& record : *list) {
        const auto* members = record.objectItems();
        if (!members) return false;
        for (const auto& [key, value] : *members)
            if (!value.string()) return false;
    }
    defaults_.remove(restoreTabsKey);
    for (const auto& record : *list) {
        auto project = record.stringAt("project");
        if (!project) continue;
        std::optional<std::string> command;
        if (auto claude = record.stringAt("claude"); claude && resumableId(*claude)) command = "claude --resume " + *claude;
        app_->newSession(*project, command);
    }
    trace("update: reopened " + std::to_string(list->size()) + " tab(s)");
    return true;
}

void AppDelegate::openURLs(const std::vector<std::string>& urls) {
    // Before the first run is complete items wait for the first session. A build without the
    // first-run window has no first run to wait for once launching is done.
    bool ready = configFlag("firstRunDone") || (launched_ && !firstRunShown_);
    for (const auto& url : urls) {
        auto brief = NewProject::lorvaneBrief(url, app_->engine());
        if (!brief) continue;
        if (ready) NewProject::openLorvaneBrief(app_->newProjectContext(), *brief);
        else pendingBriefs.push_back(*brief);
    }
    std::vector<std::string> folders;
    for (const auto& url : urls)
        if (auto folder = folderOf(url)) folders.push_back(*folder);
    if (ready) {
        for (const auto& folder : folders) app_->newSession(folder, startCommand());
    } else {
        pendingOpen.insert(pendingOpen.end(), folders.begin(), folders.end());
    }
}

std::vector<std::string> AppDelegate::inAppTabs() const {
    std::vector<std::string> tabs;
    for (const auto& id : app_->order.get()) {
        auto s = app_->session(id);
        if (s && s->detached) continue;
        tabs.push_back(id);
    }
    return tabs;
}

void AppDelegate::newTab() {
    std::string folder = Paths::home();
    if (const auto& active = app_->activeId.get())
        if (auto s = app_->session(*active); s && !s->detached) folder = s->cwd.get();
    app_->newSession(folder);
}

void AppDelegate::newSessionInFolder() {
    if (!host_) return;
    std::optional<std::string> start;
    if (auto last = defaults_.get(lastProjectKey)) start = last->string();
    std::weak_ptr<AppState> weak = app_;
    host_->chooseFolder(start, [weak](std::optional<std::string> folder) {
        auto app = weak.lock();
        if (!app || !folder) return;
        app->newSession(*folder, sessionCommand(*app));
    });
}

void AppDelegate::closeActiveTab() {
    if (!host_ || host_->keyWindowIsMainOrNone()) {
        if (const auto& active = app_->activeId.get()) {
            if (auto s = app_->session(*active); s && !s->detached) {
                closeTab(*s);
                return;
            }
        }
    }
    if (host_) host_->closeKeyWindow();
}

void AppDelegate::closeTab(Session& session) {
    const auto& bars = app_->bars.get();
    auto bar = bars.find(session.id);
    if (!host_ || bar == bars.end() || !bar->second.claudeActive) return app_->closeTab(session);
    std::weak_ptr<Session> weak = session.weak_from_this();
    std::weak_ptr<AppState> app = app_;
    host_->confirm("Close this tab?", "Claude Code is running in it. Closing the tab ends Claude Code.", "Close Tab",
                   [weak, app](bool yes) {
                       auto s = weak.lock();
                       auto state = app.lock();
                       if (yes && s && state && state->session(s->id)) state->closeTab(*s);
                   });
}

void AppDelegate::newWindow() {
    bool hasWindow = host_ && host_->hasMainWindow();
    if (hasWindow && !inAppTabs().empty()) newTab();
    else app_->newSession(Paths::home());
    if (host_ && host_->hasMainWindow()) host_->showMainWindow();
}

void AppDelegate::cycleTab(int step) {
    auto tabs = inAppTabs();
    if (tabs.empty()) return;
    const int count = static_cast<int>(tabs.size());
    int current = 0;
    if (const auto& active = app_->activeId.get())
        for (int i = 0; i < count; ++i)
            if (tabs[static_cast<size_t>(i)] == *active) current = i;
    int target = ((current + step) % count + count) % count;
    if (auto s = app_->session(tabs[static_cast<size_t>(target)])) app_->select(*s);
}

void AppDelegate::biggerText() { TextSize::shared().set(TextSize::shared().points.get() + TextSize::step); }
void AppDelegate::smallerText() { TextSize::shared().set(TextSize::shared().points.get() - TextSize::step); }
void AppDelegate::actualSizeText() { TextSize::shared().set(TextSize::standard); }

void AppDelegate::readConfigEarly() const {
    if (configRead_) return;
    configRead_ = true;
    app_->loadConfig();
}

bool AppDelegate::toggleUsage(bool currentlyOn) {
    bool on = !currentlyOn;
    Analytics::shared().setEnabled(on);
    return on;
}

bool AppDelegate::usageSharedAtStart() const {
    // The menu is built before the launch finishes.
    readConfigEarly();
    return Config::shareUsage(app_->config());
}

}  // namespace tarvish
