#pragma once
// Session is one tab: a login shell in a terminal, working in one project folder, usually
// running Claude Code. Its id never changes. A session attached to an outside terminal has a
// `detached` target instead: its own terminal then stays empty and its shell never starts.
//
// Owned by the application's SessionTable; everyone else holds a weak_ptr. Reaches the
// application through the SessionContext it is given, held weakly. Main thread.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/MainQueue.hpp"
#include "platform/Published.hpp"
#include "sessions/SessionTerminal.hpp"

namespace tarvish {

class DetachedTarget;
class OutsideTyping;
class SplitBarController;
class TranscriptTail;
struct SessionContext;
class TypingTarget;

class Session : public std::enable_shared_from_this<Session> {
public:
    Session(std::string id, std::string project, std::weak_ptr<SessionContext> context,
            std::optional<std::string> command = std::nullopt);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Makes the terminals of new sessions. Set once by the application when it has a display;
    // the default makes a HeadlessTerminal.
    static std::function<std::unique_ptr<SessionTerminal>()> makeTerminal;

    const std::string id;
    // The tab's project folder: the folder given at opening, until Claude Code reports that it
    // started in another one (moveProject). Read it where it is used; never keep a copy.
    std::string project;
    // What the application hands the session; none for a session made without one.
    std::weak_ptr<SessionContext> context;
    Published<std::string> cwd;     // the folder the shell last reported
    Published<std::string> title;   // starts as the folder's last path component
    Published<bool> exited{false};
    std::optional<std::string> pendingCommand;  // typed once at the first folder report
    std::map<std::string, std::string> extraEnv;
    std::unique_ptr<SessionTerminal> terminal;  // never null
    std::shared_ptr<DetachedTarget> detached;   // set only for an outside-terminal session
    bool lastClaudeActive = false;  // Claude was active at the last bar refresh (the application writes it)

    // ----- What the application keeps per session (it reads and writes these) ------
    // Texts queued for Claude, oldest first (at most 20), emptied into the next hook answer.
    std::vector<std::string> forClaude;
    // The user's own message texts of the transcript, read when the transcript had this size.
    struct UserTexts {
        std::uint64_t size = 0;
        std::string path;
        std::vector<std::string> texts;
        std::shared_ptr<const std::vector<std::string>> words;  // texts, normalised
    };
    std::optional<UserTexts> userTexts;
    std::optional<std::string> hookTranscript;  // named by the latest hook notice
    // An outside-terminal session: its bar window, the transcript it follows (when the attach
    // request named one), the follower of that transcript and the terminal device it runs on.
    // Detaching clears all four together.
    std::shared_ptr<SplitBarController> floating;
    std::optional<std::string> followedTranscript;
    std::shared_ptr<TranscriptTail> tail;
    std::optional<std::string> tty;

    // Queues a text for Claude; past 20 the oldest is dropped.
    void queueForClaude(const std::string& text);
    // Removes the newest queued text that matches (at most one), then queues the new text.
    void replaceForClaude(const std::string& text, const std::function<bool(const std::string&)>& matches);
    // The queue, oldest first; the queue is emptied.
    std::vector<std::string> takeForClaude();
    // The transcript of the session's chat: the one an outside session follows, else the one
    // its latest hook notice named; none before either.
    std::optional<std::string> transcriptPath() const;

    // The tab now works in `folder` (Claude Code was started there): the project, the current
    // folder and, while it still names the old project, the title follow.
    void moveProject(const std::string& folder);
    // Wires the terminal's reports to this session. Called once, right after creation.
    void configureTerminal();
    // Whether the select-and-ask layer may not select at y points from the terminal's top:
    // under the chat while it covers the rows above Claude's working line (cellHeight points
    // per row), else the top 4 points; nowhere while the bubbles are off.
    static bool hoverBlockedAt(double y, bool bubbles, bool claudeActive, const std::vector<std::string>& rows,
                               double cellHeight);
    // Starts the user's login shell in the terminal with the application's environment.
    void start(const std::string& socketPath);
    // ----- Typing into Claude Code (SessionTyping.cpp) -------------------------------------
    // Everything the application wants Claude Code to receive is typed into the terminal as
    // keys, without destroying what the user was typing. Delayed steps run on the main queue
    // and are dropped when the tab has exited or closed by then (they never type elsewhere).

    // Every typing operation reaches its target through paste and typeKeys, which type only
    // while canType().

    // Types text for Claude Code's input box, sanitised (TypedText): an outside terminal gets
    // it as a line; a tab gets one bracketed paste when the program asked for it, else the
    // text alone. Does not submit.
    void paste(const std::string& text);
    // Raw keys (Ctrl-U, "\r", ESC [A...) for the terminal. An outside terminal gets them as a
    // typed line, except a lone "\r", which its typed line already submitted.
    void typeKeys(const std::string& keys);
    // The tab can still be typed into: its shell has not ended and the application (when the
    // session has one) still lists it.
    bool canType() const;
    // Where typing goes: the outside terminal when the session is attached to one, else the
    // tab's terminal. Type through paste and typeKeys, never into the target directly.
    TypingTarget& typingTarget();
    // Pastes the text and submits it: Enter follows shortly (an outside terminal's typed line
    // is already submitted).
    void submitText(const std::string& text);
    // Types a message for Claude Code with the user's unsent draft set aside (submitAside), and
    // submits it.
    void submitAsMessage(const std::string& text);
    // Runs a command line through Claude Code's shell mode, the user's draft set aside: "!"
    // first, the command once the box has switched, then Enter.
    void typeShellCommand(const std::string& command);

    struct Draft {
        std::string text;
        int rows = 0;  // screen rows it takes, an estimate that sizes the erase
        bool operator==(const Draft&) const = default;
    };
    // What the user has typed but not sent in Claude Code's input box, read from the live
    // screen. Empty for an outside terminal or when the box is not on screen.
    Draft inputDraft() const;
    // Runs a typing step with the user's unsent draft set aside: erases it, runs the step
    // 0.08 s later, and puts the draft back `after` + 0.5 s after that. `after` is how long the
    // step's own typing takes. Without a draft the step runs at once.
    void submitAside(double after, std::function<void()> step);
    // Types a saved draft back; a shell-mode draft ("!…") gets its "!" alone first.
    void putBack(const std::string& text);
    // The messages Claude Code shows as queued (typed while it was busy), top first.
    std::vector<std::string> queuedMessages() const;
    // Takes one queued message back out of Claude Code's queue; the others are queued again
    // and the user's draft is put back.
    void unqueue(const std::string& text);
    // The live screen's rows (not where the user scrolled back to).
    std::vector<std::string> screenRows() const;

    // Terminal reports (also reachable for tests): each defers its work to the main queue.
    void titleChanged(const std::string& title);
    void folderReported(const std::optional<std::string>& folderUrl);
    void processTerminated(int exitCode);
    // Every chunk the shell wrote. At most every 0.12 s the core script is told what the shell
    // wrote meanwhile while Claude was not active (in whole characters, in one call), then
    // given the visible rows.
    void didOutput(std::string_view bytes);

    static constexpr double snapshotDelay = 0.12;  // seconds
    static constexpr double submitDelay = 0.08;    // seconds from submitText's paste to its Enter

private:
    // Runs fn `seconds` later if the tab can still be typed into then.
    void later(double seconds, std::function<void(Session&)> fn);
    void applyFolder(const std::optional<std::string>& folderUrl);

    std::unique_ptr<OutsideTyping> outsideTyping_;  // made for `detached`, remade when it changes
    bool snapshotScheduled_ = false;
    Timer snapshotTimer_;
    // Output read while Claude was not active and not yet passed on; may end in a character
    // whose last bytes have not been read yet.
    std::string pendingOutput_;
};

}  // namespace tarvish
