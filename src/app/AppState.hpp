#pragma once
// AppState is the one application state object: the open sessions with their bar controllers
// and bars, the tool catalogue and the user's tool choice, the configuration, the buttons, the
// known projects and the socket server. It owns the core-script host and the HookRouter, and
// starts the services in a fixed order (boot). It owns and routes; the deciding is done by the
// subsystem that knows. What belongs to one session (its queue for Claude, its transcript, an
// outside terminal's bar window and follower) lives on that Session; the tables of sessions and
// bar controllers, the tabs and the bars are its SessionTable (sessionTable()).
//
// Ownership: the application keeps one instance for the whole process (shared()); tests make
// their own with create(). Sessions and bar controllers are held by shared_ptr here and by
// weak_ptr everywhere else. Main thread only.
//
// The operations are split over several files by concern: AppState.cpp (creation, boot, bar
// refresh, path callback, shut-down), Sessions.cpp (tabs), Buttons.cpp (over ButtonStore), SessionPaths.cpp (the
// session paths), KnownProjects.cpp, ToolDetection.cpp (beside the classes they own), Grid.cpp, ContextPack.cpp.
// Config.cpp (loadConfig, saveConfig) belongs to the configuration work; AppStateHandle.cpp
// (handle, the gate; hook notices go to HookRouter) and AppStateDebug.cpp (the debug commands)
// to the hook-socket work. The trace log is platform/Trace.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/ToolCatalog.hpp"
#include "core/ToolStatus.hpp"
#include "outside/OutsideHost.hpp"
#include "platform/Privacy.hpp"
#include "platform/JSONValue.hpp"
#include "platform/Published.hpp"
#include "platform/PublishedMap.hpp"
#include "platform/TarvishError.hpp"
#include "sessions/SessionServices.hpp"
#include "sessions/SessionTable.hpp"
#include "sessions/TabCommands.hpp"
#include "sessions/Tmux.hpp"

namespace tarvish {

class ActivityPill;
class ButtonStore;
class ChatModels;
class DetachedTarget;
class GridPicks;
class CoreEngine;
class CatalogStore;
class HookRouter;
class KnownProjects;
struct NewProjectContext;
class SocketServer;
class Session;
class SessionUI;
class Settings;
struct SessionContext;
class TerminalWatch;
class ViewPrefs;
struct WindowContext;
class WindowHost;
struct BarItem;
struct BarModel;

class AppState : public std::enable_shared_from_this<AppState>, public TabCommands, public SessionServices,
                 public OutsideHost {
    // The open sessions, their bar controllers, tabs and bars (first: the forwarders below
    // refer to it).
    SessionTable table_;

public:
    SessionTable& sessionTable() { return table_; }
    // What sessions are handed of the application (held weakly by each).
    std::weak_ptr<SessionContext> sessionContext() const { return sessionContext_; }
    // A session with this state's context (and the state for the callers that reach it through
    // a session); neither configured nor adopted.
    std::shared_ptr<Session> makeSession(const std::string& id, const std::string& project,
                                         std::optional<std::string> command = std::nullopt);
    const SessionTable& sessionTable() const { return table_; }

    // ----- Creation -----------------------------------------------------------------------

    // The application's one instance, created on first use (main thread).
    static AppState& shared();
    static std::shared_ptr<AppState> sharedPtr();
    // A fresh state owned by the caller (tests, and shared() itself). Creates the core-script
    // host, which loads the script at once, and reads the remembered settings.
    static std::shared_ptr<AppState> create();
    // The same with a given core-script host (tests load a script of their own).
    static std::shared_ptr<AppState> create(std::unique_ptr<CoreEngine> engine);
    ~AppState();
    AppState(const AppState&) = delete;
    AppState& operator=(const AppState&) = delete;

    // ----- Start-up and shut-down -----------------------------------------------------------

    // Starts the services, once, on the main thread, before the first session opens.
    void boot();
    // Sends pending usage events (at most 2 s), then closes the socket and removes its file.
    void shutdown();

    // The neighbours that boot starts. Each defaults to the real service; tests replace them to
    // watch the order or to make one fail. Set before boot().
    struct Services {
        std::function<void(AppState&)> loadCatalog;      // create the catalog store, load the cached one
        std::function<void(AppState&)> refreshCatalog;   // background fetch
        std::function<void(AppState&)> watchTerminals;   // create the outside-terminal watcher
        std::function<Status(SocketServer&)> startServer;
        std::function<void(AppState&)> startAnalytics;
        std::function<void(AppState&)> startActivity;
        std::function<void(AppState&)> seedProjects;     // known projects from Claude Code's history
        // Services that do nothing and a server start that succeeds without opening anything
        // (tests of the state itself).
        static Services inert();
    };
    Services services;

    // The socket path boot chose (empty before boot, or when no safe path was found). Shells
    // get it even when the server failed to start.
    const std::string& socketPath() const override { return socketPath_; }

    // Called by the catalog store after the core script accepted a catalog.
    void catalogChanged(const std::string& version, const std::string& source);

    // The core script's path question: where a path named in a session lies and what is there,
    // as the JSON text {"abs","exists","isDir"}; nothing for an empty path or unknown session.
    std::optional<std::string> resolve(const std::string& sessionId, const std::string& path) const;

    // Rebuilds every session's bar from the core script; publishes `bars` only when some bar
    // differs, then reports each bar's visible items for usage.
    void refreshBars();
    // The same for the given tabs only (a change report that named them): each open one's bar is
    // rebuilt and published on its own when it differs.
    void refreshBars(const std::set<std::string>& tabs);

    // ----- The hook socket (AppStateHandle.cpp, with the hook-socket work) ------------------

    // One request from the socket, on the main thread; reply is called at most once with the
    // answer line (none: no answer). The same type as SocketServer::Reply.
    using Reply = std::function<void(std::optional<std::string>)>;
    void handle(const JSONValue& request, Reply reply);

    // Where every hook event goes, from the socket or from a transcript tail.
    HookRouter& hooks() { return *hooks_; }
    // One hook event of an open session down that road (nothing for a session not open).
    void hookEvent(const std::string& sessionId, const JSONValue& payload);
    // The activity part of a hook event: finished helpers and refreshes of the activity monitor.
    void activityHook(const JSONValue& payload);
    // An id as the gate passes it on: letters and numbers of any script, "-" and "_", in their
    // order, cut to the first 80 of them.
    static std::string gateId(const std::string& text);

    // The debug commands (AppStateDebug.cpp), reached only with TARVISH_DEBUG=1: every command
    // replies exactly once with a text.
    void debug(const std::string& kind, const JSONValue& request, Reply reply);
    // Appends the text and a line break to hooks.log in the data folder (created 0600).
    static void debugLog(const std::string& text);
    // TARVISH_DEBUG is "1", read from the environment at each call (no setting is cached).
    static bool debugOn();
    // Set by the window layer: carries out the commands that draw or close windows
    // (debug-render, debug-window-snapshot, debug-snapshot, debug-close). Returns false when it
    // has nothing for the kind; without it those commands answer as when no window exists.
    std::function<bool(const std::string& kind, const JSONValue& request, Reply& reply)> debugWindows;
    // The session the debug commands act on: the active one, else any open one; none when
    // there is no session or it has no bar controller.
    std::shared_ptr<Session> debugTarget() const;

    // ----- Sessions and tabs ----------------------------------------------------------------

    // Opens a tab working in `project`, starting `command` once its shell reports its folder.
    // The tab commands (TabCommands says what each does).
    std::shared_ptr<Session> newSession(const std::string& project, std::optional<std::string> command = std::nullopt,
                                        std::map<std::string, std::string> env = {}) override;
    void select(Session& session) override;
    void activate(Session& session) override;
    void closeTab(Session& session) override;
    void closeSession(Session& session) override;
    // Claude Code reported that it runs in `folder` (an existing folder): a tab opened elsewhere
    // (a shell in the home folder, then `cd proj && claude`) takes it as its project, and so do
    // the core script and the project's buttons. Nothing for a session in an outside terminal or
    // one already there.
    void followClaudeFolder(Session& session, const std::string& folder);

    // The table's operations, forwarded (SessionTable says what each does).
    std::shared_ptr<Session> session(const std::string& id) const { return table_.session(id); }
    std::shared_ptr<SessionUI> ui(const std::string& id) const { return table_.ui(id); }
    std::vector<std::shared_ptr<Session>> allSessions() const { return table_.allSessions(); }
    std::vector<std::shared_ptr<SessionUI>> allUis() const { return table_.allUis(); }
    std::size_t sessionCount() const { return table_.size(); }
    void adopt(std::shared_ptr<Session> session, std::shared_ptr<SessionUI> controller = nullptr) {
        table_.adopt(std::move(session), std::move(controller));
    }
    // Drops the session and its bar controller from the table, and its chat.
    void drop(const std::string& id);
    std::vector<std::string> sessionProjects() const { return table_.sessionProjects(); }
    bool claudeActive(const std::string& sessionId) const { return table_.claudeActive(sessionId); }

    // ----- Configuration (Config.cpp) -------------------------------------------------------

    // The configuration document, owned here and handed to the parts that read or change it.
    Settings& settings() { return *settings_; }
    const JSONValue& config() const;
    void loadConfig();
    void saveConfig(std::optional<std::vector<std::string>> tools = std::nullopt,
                    std::optional<bool> firstRunDone = std::nullopt);

    // ----- Buttons --------------------------------------------------------------------------

    // The custom buttons of every scope, with their files.
    ButtonStore& buttons() { return *buttons_; }
    const ButtonStore& buttons() const { return *buttons_; }
    // Hands every custom button and the enabled tools' presets to the core script.
    void pushButtons();
    // Saves a button into its scope's store; the id on success. Nothing changes in memory when
    // a file cannot be written.
    Result<std::string> save(JSONValue button, Session& session);
    Status saveBatch(const std::vector<JSONValue>& buttons);
    // The session's side of the buttons and the done notice (SessionServices says what each does).
    bool needsReview(const BarItem& item) const override;
    void trustReviewed(const BarItem& item) override;
    Result<std::string> saveButton(JSONValue button, Session& session) override { return save(std::move(button), session); }
    Status saveButtons(const std::vector<JSONValue>& buttons) override { return saveBatch(buttons); }
    void armDoneNotice(const std::string& sessionId, bool speak, const std::optional<std::string>& about) override;
    // The preset buttons of the tools the user enabled.
    std::vector<JSONValue> installedActions() const { return toolCatalog_->installedActions(); }

    // ----- Privacy and session paths --------------------------------------------------------

    bool mayLook(const std::string& path) const { return table_.mayLook(path); }
    Privacy::Places& privacyPlaces = table_.privacyPlaces;
    std::optional<std::string> transcriptPath(const std::string& sessionId) const;

    // ----- Known projects -------------------------------------------------------------------

    // The known project folders, newest first.
    KnownProjects& knownProjects() { return *knownProjects_; }
    // Seeds the known projects once from Claude Code's prompt history (read on Background).
    void seedProjectsFromClaudeHistory();
    std::vector<std::string> openedProjects() const { return table_.openedProjects(); }
    void openProject(const std::string& folder);
    void openProjectWithClaude(const std::string& folder);
    void openProject(const std::string& folder, bool withClaude) override {
        withClaude ? openProjectWithClaude(folder) : openProject(folder);
    }
    // Claude Code's prompt history, ~/.claude/history.jsonl (tests point it elsewhere).
    std::string claudeHistory;
    // Reads a history file whole (blocking: Background only); the empty text when it cannot be read.
    static std::string readClaudeHistory(const std::string& path);

    // ----- Tools (core/ToolCatalog) -----------------------------------------------------------

    ToolCatalog& toolCatalog() { return *toolCatalog_; }
    ToolDetection& toolDetection() { return toolCatalog_->detection(); }
    const ToolDetection& toolDetection() const { return toolCatalog_->detection(); }
    // Looks for the catalogue's programs and, in the recent projects the privacy rule allows,
    // its telltale files; the core script's verdict lands in toolDetection().
    void detectEnvironment();
    std::optional<ToolInfo> tool(const std::string& id) const { return toolCatalog_->tool(id); }
    void resetPresets(const std::string& toolId) { toolCatalog_->resetPresets(toolId); }

    // ----- Grid membership (the store: windows/GridPicks) ------------------------------------
    // What the main window, its views and the window services are handed of the application.
    WindowContext& windowContext() { return *windowContext_; }
    // What the new-project sheet and briefs opened by URL are handed (newProject is its switch).
    NewProjectContext& newProjectContext() { return *newProjectContext_; }

    GridPicks& gridPicks() { return *gridPicks_; }
    const GridPicks& gridPicks() const { return *gridPicks_; }
    std::vector<std::string> gridMembers(const std::vector<std::string>& tabs) const;
    // Also selects the tab put in, or the first left when the active one was taken out.
    void toggleInGrid(const std::string& id, const std::vector<std::string>& tabs);

    // ----- Context pack ---------------------------------------------------------------------

    // Gathers the facts (history and context files read on Background) and calls done on the
    // main thread with the text the core script writes from them; empty when it answers nothing.
    void buildContextPack(std::function<void(std::string)> done);
    // The projects a history names, from its last 5,000 lines, oldest first, each once.
    static std::vector<std::string> historyProjects(const std::string& history);
    // The "clis" member: one object per catalogue tool whose first requirement names a program.
    JSONValue contextClis() const;
    // The whole object handed to buildContext.
    JSONValue contextInfo(std::string history, JSONValue projectList) const;

    // ----- Messages for Claude (ForClaude.cpp) ----------------------------------------------
    // Each session keeps a short queue of texts for Claude (at most 20, the oldest dropped),
    // emptied into the next answer of its UserPromptSubmit or PostToolUse hook, or of a mention
    // round that includes Claude.

    void queueForClaude(const std::string& sessionId, const std::string& text);
    // Removes the newest queued text that matches (at most one), then queues the new text.
    void replaceForClaude(const std::string& sessionId, const std::string& text,
                          const std::function<bool(const std::string&)>& matches);
    // The session's queue, oldest first; the queue is emptied.
    std::vector<std::string> takeForClaude(const std::string& sessionId);
    // The one-line state of Claude's bar question, as Claude is told when it reads its bar.
    // record: the core script's lastAsk object (question, why, state, pinned).
    static std::string askSummary(const JSONValue& record, bool macOnly);
    // The user's own message texts in the session's transcript, in order (read again only when
    // the transcript's size changed).
    std::vector<std::string> userMessageTexts(const std::string& sessionId);
    // The same texts as the prompt highlights compare them (PromptBlocks::normalise), made once
    // per transcript size; the terminal's bubble layer asks for them every frame.
    std::shared_ptr<const std::vector<std::string>> userMessageWords(const std::string& sessionId) override;

    // ----- To-dos and suggestions (Todos.cpp) -----------------------------------------------

    // Runs a to-do (from the phone) through its session's bar, as a click there would.
    void runTodo(const std::string& todoId);
    // Makes a suggested button's paths absolute against the folder it was proposed in and hands
    // it to the core script; the script's answer for Claude ("" when none).
    std::string suggestion(const JSONValue& button, const std::optional<std::string>& cwd, const std::string& sessionId);

    // ----- Submitted prompts (PromptRoad.cpp, Mentions.cpp) ---------------------------------

    // The session a hook request belongs to: txSession when it names an open session, else the
    // first attached session on that terminal device; null when neither.
    std::shared_ptr<Session> requestSession(const std::string& txSession, const std::string& tty) const;
    // The texts queued for Claude of the request's session, taken out of the queue.
    std::vector<std::string> collect(const std::string& tx, bool known, const std::string& tty);
    // Starts one guest mention round for the prompt; false when no mentioned guest can answer.
    // reply gets the hook answer once, when every guest answered or after `within` seconds.
    bool answerMentions(const std::string& prompt, Session& session, const std::string& event, double within,
                        std::function<void(std::optional<std::string>)> reply);

    // ----- Attaching outside terminals (Attach.cpp) -----------------------------------------

    using AttachPlace = tarvish::AttachPlace;
    // Any thread: finds the program that holds the terminal device and, for the "auto"
    // arrangement, its window. Each tmux server asked may take up to its call limit, so the
    // main thread never calls this. `socket` names the tmux server the request came from, when
    // the client knows it; none when the program is not found.
    static std::optional<AttachPlace> findAttachPlace(const std::string& bundleId, const std::string& arrange,
                                                      const std::optional<std::string>& tty,
                                                      const std::optional<std::string>& socket = std::nullopt);
    // Main thread: attaches a bar to the Claude Code session at a place found; the session id
    // (new, or the one already following that chat in that window).
    std::string attachAt(const AttachPlace& place, const std::string& cwd, bool follow, const std::string& arrange,
                         const std::optional<std::string>& transcript, const std::optional<std::string>& tty);
    // Both on the calling thread; none when the program is not found.
    std::optional<std::string> attachSession(const std::string& cwd, const std::string& bundleId, bool follow,
                                             const std::string& arrange, const std::optional<std::string>& transcript,
                                             const std::optional<std::string>& tty);
    // Closes an attached session completely; why only reaches the trace.
    void detachSession(const std::string& sessionId, const std::string& why);
    // Continues the session's chat in a new tab of the application.
    void moveToApp(const std::string& sessionId) override;
    std::shared_ptr<Session> sessionOnTty(const std::string& tty) const { return table_.sessionOnTty(tty); }
    bool hasFloatingBars() const { return table_.hasFloatingBars(); }
    std::vector<std::string> floatingIds() const override { return table_.floatingIds(); }
    std::vector<std::string> followersOf(const std::string& transcript) const { return table_.followersOf(transcript); }
    // When the chat of an outside terminal window moved into a tab (MainQueue::now()).
    std::optional<double> movedAt(const Tmux::PaneId& window) const override;
    // The outside layer's requests (OutsideHost), over the operations above.
    std::shared_ptr<SplitBarController> floatingBar(const std::string& sessionId) const override;
    std::unique_ptr<BarFeed> barFeed(std::shared_ptr<SessionUI> ui, bool stacked) override;
    std::unique_ptr<CardSource> card(std::shared_ptr<SessionUI> ui) override;
    std::string attach(const AttachPlace& place, const std::string& cwd, bool follow, const std::string& arrange,
                       const std::optional<std::string>& transcript, const std::optional<std::string>& tty) override {
        return attachAt(place, cwd, follow, arrange, transcript, tty);
    }
    void detach(const std::string& sessionId, const std::string& why) override { detachSession(sessionId, why); }

    // ----- State ----------------------------------------------------------------------------
    // Published values notify their observers on change; the rest are read and written on the
    // main thread by the subsystems that own the matching work.

    CoreEngine& engine() const override { return *engine_; }
    SocketServer* server() const { return server_.get(); }
    CatalogStore* catalog() const { return catalog_.get(); }
    // The bars' activity pill: the application's activity monitor.
    ActivityPill& activityPill() const;
    TerminalWatch* terminalWatch() const { return terminalWatch_.get(); }
    void setCatalog(std::unique_ptr<CatalogStore> store);
    void setTerminalWatch(std::unique_ptr<TerminalWatch> watch);

    PublishedMap<std::string, BarModel>& bars = table_.bars;
private:
    std::unique_ptr<ToolCatalog> toolCatalog_;  // before the four names below, which are its values
public:
    Published<std::vector<ToolInfo>>& tools;
    Published<std::vector<std::string>>& enabledTools;
    Published<std::map<std::string, ToolStatus>>& toolStatus;
    Published<JSONValue>& presetOverrides;
    Published<std::optional<std::string>>& activeId = table_.activeId;
    Published<std::vector<std::string>>& order = table_.order;
    std::shared_ptr<SessionUI> pendingAskFrom;  // set only while an attach request is handled
    // Brings the main window forward; called with every new session.
    std::function<void(Session&)> windowFactory;
    Published<std::string> catalogVersion;
    Published<bool> newProject{false};
    Published<std::vector<std::string>>& recentTabs = table_.recentTabs;
    std::function<void(std::vector<std::string>, std::optional<std::string>)> debugFirstRunLaunch;

    // How the sessions are shown (the store: sessions/ViewPrefs). setBubbles also redraws every
    // terminal's bubbles.
    ViewPrefs& viewPrefs() { return *viewPrefs_; }
    const ViewPrefs& viewPrefs() const { return *viewPrefs_; }
    bool bubbles() const;
    void setBubbles(bool on);
    // The chat model of each session (the store: chat/ChatModels); a closed session's goes.
    ChatModels& chats() { return *chats_; }
    bool showAll() const;
    void setShowAll(bool on);
    Published<bool>& bubblesValue();
    Published<bool>& showAllValue();

private:
    explicit AppState(std::unique_ptr<CoreEngine> engine);
    // A plain-text answer of the core script: "undefined" (the engine's text after a failure
    // or for a missing function) means no answer.
    static std::string scriptText(std::string answer);
    void connectEngine();
    // The session is an own tab whose project is the folder or lies inside it.
    bool worksIn(const Session& session, const std::string& folder) const;

    // The transcript an attached session follows: the one its attach request named, else its
    // follower's file; none for neither.
    std::optional<std::string> followedFile(const Session& session) const;

    std::map<Tmux::PaneId, double> movedWindows_;  // terminal window → when its chat moved
    std::unique_ptr<CoreEngine> engine_;
    std::unique_ptr<Settings> settings_;
    std::unique_ptr<HookRouter> hooks_;
    std::unique_ptr<ButtonStore> buttons_;
    std::unique_ptr<KnownProjects> knownProjects_;
    std::unique_ptr<SocketServer> server_;
    std::unique_ptr<CatalogStore> catalog_;
    std::unique_ptr<TerminalWatch> terminalWatch_;
    std::string socketPath_;
    sigc::connection engineChanged_;
    std::unique_ptr<ViewPrefs> viewPrefs_;
    std::unique_ptr<GridPicks> gridPicks_;
    std::unique_ptr<ChatModels> chats_;
    std::shared_ptr<SessionContext> sessionContext_;  // made last: it refers to the members above
    std::shared_ptr<NewProjectContext> newProjectContext_;  // likewise
    std::unique_ptr<WindowHost> windowHost_;
    std::shared_ptr<WindowContext> windowContext_;    // likewise
    bool booted_ = false;
};

}  // namespace tarvish
