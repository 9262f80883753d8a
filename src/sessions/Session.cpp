#include "sessions/Session.hpp"

#include <glib.h>

#include <utility>

#include "core/CoreEngine.hpp"
#include "sessions/ClaudeScreen.hpp"
#include "platform/MainQueue.hpp"
#include "platform/Paths.hpp"
#include "platform/Shell.hpp"
#include "platform/Text.hpp"
#include "platform/Trace.hpp"
#include "sessions/SessionContext.hpp"
#include "sessions/SessionServices.hpp"
#include "sessions/SessionTable.hpp"
#include "sessions/SessionUI.hpp"
#include "sessions/TabCommands.hpp"
#include "sessions/TypingTarget.hpp"

namespace tarvish {

namespace {

constexpr const char* shellExitedToast = "Shell exited — close this tab or open a new one";

// The queue for Claude keeps this many texts.
constexpr std::size_t forClaudeLimit = 20;

std::string lastComponent(const std::string& path) {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    auto slash = p.rfind('/');
    return slash == std::string::npos ? p : (p.size() == 1 ? p : p.substr(slash + 1));
}

// The path of a folder report ("file://host/a%20b"), percent-escapes removed; none when the
// text is not a URL.
std::optional<std::string> pathOfUrl(const std::string& text) {
    GError* error = nullptr;
    GUri* uri = g_uri_parse(text.c_str(), G_URI_FLAGS_ENCODED, &error);
    if (!uri) {
        g_clear_error(&error);
        return std::nullopt;
    }
    std::string raw = g_uri_get_path(uri);
    g_uri_unref(uri);
    char* plain = g_uri_unescape_string(raw.c_str(), nullptr);
    std::string out = plain ? plain : raw;
    g_free(plain);
    return out;
}

// How many bytes at the end of `text` begin a UTF-8 character that is not complete yet.
size_t incompleteUtf8Tail(std::string_view text) {
    for (size_t back = 1; back <= 3 && back <= text.size(); ++back) {
        auto c = static_cast<unsigned char>(text[text.size() - back]);
        if ((c & 0xC0) == 0x80) continue;  // a continuation byte: look further back
        size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        return length > back ? back : 0;
    }
    return 0;
}

}  // namespace

std::function<std::unique_ptr<SessionTerminal>()> Session::makeTerminal = [] {
    return std::make_unique<HeadlessTerminal>();
};

Session::Session(std::string id_, std::string project_, std::weak_ptr<SessionContext> context_,
                 std::optional<std::string> command)
    : id(std::move(id_)),
      project(std::move(project_)),
      context(std::move(context_)),
      cwd(project),
      title(lastComponent(project)),
      pendingCommand(std::move(command)),
      terminal(makeTerminal ? makeTerminal() : nullptr) {
    if (!terminal) terminal = std::make_unique<HeadlessTerminal>();
}

Session::~Session() = default;

void Session::moveProject(const std::string& folder) {
    const std::string before = project;
    project = folder;
    if (title.get() == lastComponent(before)) title.set(lastComponent(folder));
    cwd.set(folder);
}

void Session::configureTerminal() {
    std::weak_ptr<Session> weak = weak_from_this();
    terminal->onOutput = [weak](std::string_view bytes) {
        if (auto s = weak.lock()) s->didOutput(bytes);
    };
    terminal->onTitle = [weak](const std::string& t) {
        if (auto s = weak.lock()) s->titleChanged(t);
    };
    terminal->onFolder = [weak](const std::optional<std::string>& url) {
        if (auto s = weak.lock()) s->folderReported(url);
    };
    terminal->onExited = [weak](int code) {
        if (auto s = weak.lock()) s->processTerminated(code);
    };
    terminal->userMessages = [weak]() -> std::shared_ptr<const std::vector<std::string>> {
        auto s = weak.lock();
        auto ctx = s ? s->context.lock() : nullptr;
        if (!ctx) return nullptr;
        return ctx->services.userMessageWords(s->id);
    };
    terminal->hoverSession = [weak] { return weak.lock(); };
    terminal->hoverBlocked = [weak](double y) {
        auto s = weak.lock();
        auto ctx = s ? s->context.lock() : nullptr;
        if (!ctx) return false;
        return hoverBlockedAt(y, ctx->bubbles.get(), ctx->table.claudeActive(s->id), s->terminal->visibleRows(),
                              s->terminal->cellHeight());
    };
    terminal->onFocus = [weak] {
        MainQueue::post([weak] {
            auto s = weak.lock();
            if (!s || s->detached) return;
            auto ctx = s->context.lock();
            if (!ctx || !ctx->table.session(s->id)) return;
            if (ctx->table.activeId.get() != s->id) ctx->tabs.activate(*s);
        });
    };
}

bool Session::hoverBlockedAt(double y, bool bubbles, bool claudeActive, const std::vector<std::string>& rows,
                             double cellHeight) {
    constexpr double edge = 4;  // points under the covered band (or the top) that stay blocked
    if (!bubbles) return false;
    // The chat takes the pointer where it covers the terminal.
    if (auto cover = ClaudeScreen::coveredNow(rows, claudeActive)) return y < cover->first * cellHeight + edge;
    return y < edge;
}

void Session::start(const std::string& socketPath) {
    if (detached) return;  // an outside terminal's shell is not ours
    SessionEnvironment::Inputs in;
    in.inherited = SessionEnvironment::processEnvironment();
    in.shell = Shell::loginShell();
    in.integrationDir = Paths::resources() + "/integration";
    in.socketPath = socketPath;
    in.sessionId = id;
    in.extraEnv = extraEnv;
    Status started = terminal->spawn(SessionEnvironment::build(in), project);
    if (!started) trace("session " + id.substr(0, 8) + ": shell did not start: " + started.error().message);
}

void Session::didOutput(std::string_view bytes) {
    if (context.expired()) return;
    if (!lastClaudeActive) {
        pendingOutput_.append(bytes);
    } else {
        // Raw output is not passed on while Claude works; a character begun before it cannot
        // be finished now and is dropped with it.
        pendingOutput_.resize(pendingOutput_.size() - incompleteUtf8Tail(pendingOutput_));
    }
    if (snapshotScheduled_) return;
    snapshotScheduled_ = true;
    std::weak_ptr<Session> weak = weak_from_this();
    snapshotTimer_ = MainQueue::after(snapshotDelay, [weak] {
        auto s = weak.lock();
        if (!s) return;
        s->snapshotScheduled_ = false;
        auto ctx = s->context.lock();
        if (!ctx) return;
        // What the shell wrote since the last snapshot goes first, in one call, in whole
        // characters: one cut at the end waits for the rest of it.
        std::string& pending = s->pendingOutput_;
        const size_t whole = pending.size() - incompleteUtf8Tail(pending);
        if (whole) {
            // The engine makes the text valid UTF-8 once it has left out what it may of a flood.
            std::string text;
            if (whole == pending.size()) {
                text.swap(pending);
            } else {
                text = pending.substr(0, whole);
                pending.erase(0, whole);
            }
            ctx->engine.output(s->id, text);
        }
        ctx->engine.screen(s->id, s->terminal->visibleRows());
    });
}

void Session::titleChanged(const std::string& t) {
    std::weak_ptr<Session> weak = weak_from_this();
    MainQueue::post([weak, t] {
        if (auto s = weak.lock()) s->title.set(t.empty() ? lastComponent(s->project) : t);
    });
}

void Session::folderReported(const std::optional<std::string>& folderUrl) {
    std::weak_ptr<Session> weak = weak_from_this();
    MainQueue::post([weak, folderUrl] {
        if (auto s = weak.lock()) s->applyFolder(folderUrl);
    });
}

void Session::applyFolder(const std::optional<std::string>& folderUrl) {
    if (folderUrl)
        if (auto path = pathOfUrl(*folderUrl)) cwd.set(*path);
    if (pendingCommand) {
        // Ctrl-U first: the command lands on a clean input line, exactly once.
        std::string command = *pendingCommand;
        pendingCommand.reset();
        terminal->send("\x15" + command + "\r");
    }
}

void Session::processTerminated(int) {
    std::weak_ptr<Session> weak = weak_from_this();
    MainQueue::post([weak] {
        auto s = weak.lock();
        if (!s) return;
        s->exited.set(true);
        // The tab stays; its bar says why nothing answers.
        if (auto ctx = s->context.lock())
            if (auto controller = ctx->table.ui(s->id)) controller->toast(shellExitedToast, false, false);
    });
}

void Session::queueForClaude(const std::string& text) {
    forClaude.push_back(text);
    if (forClaude.size() > forClaudeLimit) forClaude.erase(forClaude.begin());
    trace("for claude queued session=" + id.substr(0, 8) + " chars=" + std::to_string(Text::count(text)));
}

void Session::replaceForClaude(const std::string& text, const std::function<bool(const std::string&)>& matches) {
    for (auto it = forClaude.rbegin(); it != forClaude.rend(); ++it)
        if (matches(*it)) {
            forClaude.erase(std::next(it).base());
            break;
        }
    queueForClaude(text);
}

std::vector<std::string> Session::takeForClaude() { return std::exchange(forClaude, {}); }

std::optional<std::string> Session::transcriptPath() const {
    if (followedTranscript) return followedTranscript;
    return hookTranscript;
}

}  // namespace tarvish
