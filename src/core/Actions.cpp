// The action runner: reading the record, the dispatch by type, and the types that need no file
// of their own (opening, revealing, notifying, copying, typing, allowing a command, reviewing).
#include "core/Actions.hpp"

#include <glib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "app/AppState.hpp"
#include "bar/ArtifactSheet.hpp"
#include "core/ActionsParts.hpp"
#include "core/BarModel.hpp"
#include "core/CopyText.hpp"
#include "core/CoreEngine.hpp"
#include "outside/DetachedTarget.hpp"
#include "platform/AtomicFile.hpp"
#include "platform/Clipboard.hpp"
#include "platform/Defaults.hpp"
#include "platform/Desktop.hpp"
#include "platform/MainQueue.hpp"
#include "platform/Paths.hpp"
#include "platform/Shell.hpp"
#include "platform/Trace.hpp"
#include "sessions/Session.hpp"
#include "sessions/SessionUI.hpp"
#include "windows/Notifier.hpp"

namespace tarvish::Actions {
namespace {

using Parts::success;

constexpr double submitAsideSeconds = 0.4;  // handed to Session::submitAside for "sendText"
// Pause between the paste and the Return that submits it in sendText.
constexpr double returnAfterPasteSeconds = 0.08;
// Put in front of the "claude" line in sendText, so characters already typed at the prompt do not
// become part of the command.
constexpr const char* clearLine = "\x15";  // Ctrl-U: clears the shell's input line
constexpr const char* settingsFile = ".claude/settings.local.json";
constexpr const char* unreadableSettings = "Couldn't read .claude/settings.local.json";
constexpr const char* closedTab = "This tab is closed.";
// The DNS provider's dashboard for "connectDomain"; a setting.
constexpr const char* defaultDnsDashboard = "dash.cloudflare.com";
// Used by allowCommand only when the settings file is missing; an existing file keeps its own
// permission bits.
constexpr unsigned newSettingsMode = 0644;

// Everything a handler needs, found once per run.
struct Run {
    const JSONValue& action;
    const std::optional<BarItem>& item;
    SessionUI& ui;
    // The session and app are held by run() only while the handler runs. Work that continues later
    // must take a weak_ptr, as sendText does.
    Session& session;
    AppState& app;
    // Refers to run()'s own parameter, so a handler whose result comes later must move it out
    // before returning.
    Done& done;
};

// Follows symbolic links, so a dangling link counts as missing. Any other stat failure, such as an
// unreadable parent folder, also gives false.
bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

bool startsWith(const std::string& text, std::string_view prefix) { return text.rfind(prefix, 0) == 0; }

// An address that parses and whose scheme is written exactly "http" or "https".
bool isWebAddress(const std::string& text) {
    if (!startsWith(text, "http:") && !startsWith(text, "https:")) return false;
    return g_uri_is_valid(text.c_str(), G_URI_FLAGS_NONE, nullptr);
}

// Hands a launch result on: the desktop's failure sentence, else success without a message.
Desktop::Done launched(Done done) {
    return [done = std::move(done)](Status status) {
        if (status.ok()) done(success());
        else done(status.error());
    };
}

// Files handed to the desktop: never a program or script, which the desktop might run.
bool refuseProgram(const std::string& path, Done& done) {
    // A true result means the refusal has already been reported through done, so the caller must
    // return without calling it again.
    if (!Desktop::isProgramOrScript(path)) return false;
    done(TarvishError("Tarvish doesn't open programs or scripts: " + path));
    return true;
}

void refusePrivate(const std::string& path, Done& done) {
    done(TarvishError("Tarvish only opens files inside an open project: " + path));
}

void openUrl(Run& r) {
    std::string url = r.action.stringOr("url");
    if (!isWebAddress(url)) return r.done(TarvishError("Not a web URL"));
    Desktop::openUri(url, launched(std::move(r.done)));
}

void openFile(Run& r) {
    std::string abs = absolute(r.action.stringOr("path"), r.session);
    // Temporary files that the sheet can show are handled before the mayLook test, so they open
    // even though they may lie outside the open projects.
    if (ArtifactSheet::isTemp(abs) && ArtifactSheet::shows(abs, r.app)) {
        r.ui.showArtifact(abs);
        return r.done(success());
    }
    // Tested before existence, so a refused path gets the same message whether or not the file is
    // there.
    if (!r.app.mayLook(abs)) return refusePrivate(abs, r.done);
    if (!exists(abs)) return r.done(TarvishError("File not found: " + abs));
    if (ArtifactSheet::shows(abs, r.app)) {
        r.ui.showArtifact(abs);
        return r.done(success());
    }
    openDocument(abs, r.app, std::move(r.done));
}

void viewArtifact(Run& r) {
    std::string path = r.action.stringOr("path");
    if (isWebAddress(path)) return Desktop::openUri(path, launched(std::move(r.done)));
    std::string abs = absolute(path, r.session);
    if (ArtifactSheet::shows(abs, r.app)) {
        r.ui.showArtifact(abs);
        return r.done(success());
    }
    // Unlike openFile, this also lets a temporary file that the sheet cannot show go on to the
    // desktop, subject to the existence and program checks below.
    if (!r.app.mayLook(abs) && !ArtifactSheet::isTemp(abs)) return refusePrivate(abs, r.done);
    if (!exists(abs)) return r.done(TarvishError("File not found: " + abs));
    if (refuseProgram(abs, r.done)) return;
    Desktop::openFile(abs, launched(std::move(r.done)));
}

void revealInFinder(Run& r) {
    std::string abs = absolute(r.action.stringOr("path"), r.session);
    if (!exists(abs)) return r.done(TarvishError("Not found: " + abs));
    Desktop::reveal(abs, launched(std::move(r.done)));
}

void notifyWhenDone(Run& r) {
    Notifier::shared().arm(r.session.id, r.action.boolAt("speak").value_or(false), r.action.stringAt("about"));
    // Reported as soon as the notifier is armed: the message confirms the request, not that the
    // work has finished.
    r.done(success("I'll let you know when it's ready"));
}

void connectDomain(Run& r) {
    std::string domain = r.action.stringOr("domain");
    if (domain.empty()) return r.done(TarvishError("No domain to connect"));
    // Only a host name may reach the dashboard's address: no path, query or user part.
    gchar* ascii = g_hostname_to_ascii(domain.c_str());
    // The ASCII form is used only for this test; the address carries the domain as given,
    // percent-encoded. "bücher.example" passes as "xn--bcher-kva.example", while "a.com/x" fails
    // on the slash. A null result, when the conversion fails, counts as no host name.
    bool hostName = ascii && std::all_of(ascii, ascii + strlen(ascii), [](char c) {
        return g_ascii_isalnum(c) || c == '-' || c == '.';
    }) && ascii[0] != '.' && ascii[0] != '-';
    g_free(ascii);
    // This escaping leaves "/" as it is, so it could not keep the domain to one path segment by
    // itself; the hostName test does that.
    gchar* encoded = g_uri_escape_string(domain.c_str(), G_URI_RESERVED_CHARS_ALLOWED_IN_PATH, FALSE);
    std::string host = Defaults::shared().getString("dnsDashboardHost", defaultDnsDashboard);
    std::string url = "https://" + host + "/?to=/:account/" + (encoded ? encoded : domain) + "/dns/records";
    g_free(encoded);
    // Checked only after both GLib strings are freed, so the early return leaks nothing. The whole
    // address is validated too, because its host can come from a setting.
    if (!hostName || !g_uri_is_valid(url.c_str(), G_URI_FLAGS_NONE, nullptr))
        return r.done(TarvishError("Not a domain name: " + domain));
    Desktop::openUri(url, launched(std::move(r.done)));
}

void copy(Run& r) {
    auto copied = CopyText::resolve(r.action, r.session.project, r.session.cwd.get(), r.app.engine());
    if (!copied.ok()) return r.done(copied.error());
    if (auto put = Clipboard::setText(copied->text); !put.ok()) return r.done(put.error());
    r.done(success(copied->name ? "Copied " + *copied->name : std::string("Copied")));
}

// A session without an entry in the bars counts as not running Claude Code.
bool claudeActive(const AppState& app, const std::string& sessionId) {
    auto bar = app.bars.get().find(sessionId);
    return bar != app.bars.get().end() && bar->second.claudeActive;
}

// Takes one of three routes: start Claude Code with the text, paste and submit it, or only paste
// it so that the user can edit it first.
void sendText(Run& r) {
    std::string text = r.action.stringOr("text");
    bool newAction = r.item && startsWith(r.item->id, "new-action");
    if (newAction && !r.session.detached && !claudeActive(r.app, r.session.id)) {
        // Claude Code is not running: start it with the text as its first prompt.
        type(r.session, std::string(clearLine) + "claude " + Shell::quote(text) + "\r");
    } else if (r.action.boolAt("submit").value_or(false)) {
        // The tab may close before the callback or the delayed Return runs, so both hold a weak
        // pointer and do nothing once the session is gone.
        std::weak_ptr<Session> weak = r.session.weak_from_this();
        r.session.submitAside(submitAsideSeconds, [weak, text] {
            auto session = weak.lock();
            if (!session) return;
            session->paste(text);
            if (session->detached) return;  // an outside terminal submits every line itself
            MainQueue::afterDetached(returnAfterPasteSeconds, [weak] {
                if (auto s = weak.lock()) type(*s, "\r");
            });
        });
    } else {
        r.session.paste(text);
    }
    // Does not wait for the delayed Return: success here means the text was handed over, not that
    // it was submitted.
    focus(r.session);
    r.done(success());
}

// Merges one rule into the project's Claude settings: read, check the shape, append, write back.
// Any unexpected shape ends with an error before anything is written.
void allowCommand(Run& r) {
    std::string rule = r.action.stringOr("rule");
    // "Bash(npm test)" passes; "Read(a)" and "Bash(npm test" are refused.
    if (!startsWith(rule, "Bash(") || rule.size() < 6 || rule.back() != ')')
        return r.done(TarvishError("Not a command rule"));
    std::string folder = r.session.project + "/.claude";
    std::string path = r.session.project + "/" + settingsFile;
    auto file = AtomicFile::read(path);
    JSONValue settings = JSONValue::object();
    unsigned mode = newSettingsMode;
    // Only a missing file starts from an empty object; a failed read must not be mistaken for one,
    // or the write below would replace the user's settings.
    if (file.state != AtomicFile::ReadState::missing) {
        // A file that is there but does not read as a non-empty object is never written over.
        auto parsed = file.state == AtomicFile::ReadState::ok ? JSONValue::parse(file.bytes) : std::nullopt;
        if (!parsed || !parsed->objectItems() || parsed->objectItems()->empty())
            return r.done(TarvishError(unreadableSettings));
        settings = *parsed;
        struct stat st {};
        // The mask drops the file type and keeps the permission bits: 0100600 becomes 0600. If
        // stat fails, the default mode stays.
        if (::stat(path.c_str(), &st) == 0) mode = st.st_mode & 07777;
    }
    // An absent "permissions" starts as an empty object, but one of another type is refused rather
    // than replaced.
    JSONValue permissions = settings["permissions"].value_or(JSONValue::object());
    JSONValue::Array allow;
    if (!permissions.isObject()) return r.done(TarvishError(unreadableSettings));
    if (auto existing = permissions["allow"]) {
        if (!existing->isArray()) return r.done(TarvishError(unreadableSettings));
        allow = *existing->array();
    }
    // A rule already in the list is not added twice; the file is still written and the action
    // still succeeds.
    if (std::find(allow.begin(), allow.end(), JSONValue(rule)) == allow.end()) allow.push_back(rule);
    settings = settings.with("permissions", permissions.with("allow", JSONValue(allow)));
    std::error_code ec;
    // An existing folder is not an error here, and passing ec reports failure through it instead
    // of throwing.
    std::filesystem::create_directories(folder, ec);
    if (ec) return r.done(TarvishError("Couldn't create " + folder + "."));
    if (auto written = AtomicFile::write(path, settings.pretty() + "\n", mode); !written.ok())
        return r.done(written.error());
    trace("action: allowed a command rule in " + path);
    r.done(success("Allowed"));
}

void sendKeys(Run& r) {
    type(r.session, r.action.stringOr("keys"));
    r.done(success());
}

void reviewChanges(Run& r) {
    std::string list;
    // Entries that are not strings are skipped. Each name is quoted because the list becomes part
    // of a shell line.
    if (auto files = r.action["files"]; files && files->arrayItems())
        for (const auto& f : *files->arrayItems())
            if (auto name = f.string()) list += (list.empty() ? "" : " ") + Shell::quote(*name);
    // The "--" makes git read the names as paths even when one looks like an option or a branch.
    // With an empty list both commands cover all unstaged changes. The summary skips the pager so
    // that the full diff follows without a key press.
    r.app.newSession(r.session.project, "git --no-pager diff --stat -- " + list + " && git diff -- " + list);
    r.done(success());
}

void envValue(Run& r) { Parts::setEnv(r.action, r.ui, std::move(r.done)); }

// The callback is moved on because the keyring lookup and a background command can finish after
// this Run is gone.
void runCommand(Run& r) { Parts::runCommand(r.action, r.item, r.ui, std::move(r.done)); }

void screenshot(Run& r) {
    r.ui.screenshot();
    r.done(success());
}

void speak(Run& r) {
    r.ui.speak();
    r.done(success());
}

// The types in the order they are compared; the first equal name wins.
struct Handler {
    const char* type;
    void (*run)(Run&);
};
// A new type needs a handler above and an entry here; names are compared exactly, including case.
constexpr Handler handlers[] = {
    {"openUrl", openUrl},           {"openFile", openFile},       {"viewArtifact", viewArtifact},
    {"revealInFinder", revealInFinder}, {"notifyWhenDone", notifyWhenDone}, {"connectDomain", connectDomain},
    {"copy", copy},                 {"sendText", sendText},       {"allowCommand", allowCommand},
    {"sendKeys", sendKeys},         {"reviewChanges", reviewChanges}, {"runCommand", runCommand},
    {"envValue", envValue},         {"screenshot", screenshot},   {"speak", speak},
};

}  // namespace

void run(const JSONValue& action, const std::optional<BarItem>& item, SessionUI& ui, Done done) {
    std::string type = action.stringOr("type");
    auto session = ui.session.lock();
    auto app = ui.app.lock();
    for (const auto& h : handlers) {
        if (type != h.type) continue;
        // Checked after the type matches, so an unknown type is reported as unsupported even when
        // the tab is closed.
        if (!session || !app) return done(TarvishError(closedTab));
        Run r{action, item, ui, *session, *app, done};
        return h.run(r);
    }
    done(TarvishError("Unsupported action"));
}

// With project "/p", "src/a" gives "/p/src/a", an empty path gives "/p" and "/x" stays as it is.
// Only "~" alone or before a slash means the home folder: "~bob/x" becomes "/p/~bob/x".
std::string absolute(const std::string& path, const std::string& project) {
    std::string p = path;
    if (p == "~" || startsWith(p, "~/")) p = Paths::home() + p.substr(1);
    if (startsWith(p, "/")) return p;
    if (p.empty()) return project;
    return project + "/" + p;
}

std::string absolute(const std::string& path, const Session& session) { return absolute(path, session.project); }

void openDocument(const std::string& path, const AppState& app, Done done) {
    if (refuseProgram(path, done)) return;
    std::string name = path.substr(path.find_last_of('/') + 1);
    // Only the last dot counts: "a.tar.GZ" gives "gz", ".profile" gives "profile", and "Makefile"
    // gives an empty extension.
    auto dot = name.find_last_of('.');
    std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
    // Taking unsigned char matters: tolower is undefined for the negative values that non-ASCII
    // bytes can have as plain char.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    bool document = std::any_of(std::begin(documentExtensions), std::end(documentExtensions),
                                [&](const char* e) { return ext == e; });
    if (!document) return Desktop::openFile(path, launched(std::move(done)));
    auto docApp = app.config.stringAt("docApp");
    // An unset docApp does not equal "default", so it goes on to the text editor below.
    if (docApp == "default") return Desktop::openFile(path, launched(std::move(done)));
    // No choice made: the desktop's text editor (the default application for plain text).
    std::optional<std::string> chosen = docApp ? Desktop::findApp(*docApp) : Desktop::defaultAppFor("text/plain");
    // Reached when the configured application is not found or there is no text editor; the file
    // then opens in its own default application.
    if (!chosen) return Desktop::openFile(path, launched(std::move(done)));
    Desktop::openFileWith(path, *chosen, launched(std::move(done)));
}

void type(Session& session, const std::string& text) {
    if (session.detached) {
        // A lone Return is dropped because typeLine already submits its line; sending it would
        // submit an extra empty one.
        if (text != "\r") session.detached->typeLine(text);
        return;
    }
    session.terminal->send(text);
}

void focus(Session& session) {
    // The detached test comes first, so the terminal is not touched for a session that runs in an
    // outside one.
    if (!session.detached && session.terminal->inWindow()) session.terminal->focus();
}

}  // namespace tarvish::Actions
