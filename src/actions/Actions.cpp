// The action runner: reading the record, the dispatch by type, and the types that need no file
// of their own (opening, revealing, notifying, copying, typing, allowing a command, reviewing).
#include "actions/Actions.hpp"

#include <glib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "actions/ActionsParts.hpp"
#include "actions/CopyText.hpp"
#include "platform/AtomicFile.hpp"
#include "platform/Clipboard.hpp"
#include "platform/Defaults.hpp"
#include "platform/Desktop.hpp"
#include "platform/Paths.hpp"
#include "platform/Privacy.hpp"
#include "platform/SafeFile.hpp"
#include "platform/Shell.hpp"
#include "platform/Trace.hpp"

namespace tarvish::Actions {
namespace {

using Parts::success;

constexpr const char* clearLine = "\x15";  // Ctrl-U: clears the shell's input line
constexpr const char* unreadableSettings = "Couldn't read .claude/settings.local.json";
constexpr const char* closedTab = "This tab is closed.";
// The DNS provider's dashboard for "connectDomain"; a setting.
constexpr const char* defaultDnsDashboard = "dash.cloudflare.com";
constexpr unsigned newSettingsMode = 0644;
// Claude Code's settings of one project: far below this.
constexpr std::size_t maxSettingsBytes = 1'000'000;

// Everything a handler needs, found once per run.
struct Run {
    const ActionRecord& action;
    const std::optional<BarItem>& item;
    ActionHost& host;
    const ActionHost::Tab& tab;
    Done& done;
};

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
    // A link is judged by what it leads to as well ("notes.md" pointing at a script).
    const std::string real = Privacy::resolve(path);
    if (!Desktop::isProgramOrScript(path) && (real == path || !Desktop::isProgramOrScript(real))) return false;
    done(TarvishError("Tarvish doesn't open programs or scripts: " + path));
    return true;
}

void refusePrivate(const std::string& path, Done& done) {
    done(TarvishError("Tarvish only opens files inside an open project: " + path));
}

void openUrl(Run& r) {
    if (!isWebAddress(r.action.url)) return r.done(TarvishError("Not a web URL"));
    Desktop::openUri(r.action.url, launched(std::move(r.done)));
}

// Shows the file in the artifact sheet when the sheet may show it.
bool inSheet(Run& r, const std::string& abs) {
    if (!r.host.sheetShows(abs)) return false;
    r.host.showInSheet(abs);
    r.done(success());
    return true;
}

void openFile(Run& r) {
    std::string abs = absolute(r.action.path, r.tab.project);
    if (r.host.sheetTemporary(abs) && inSheet(r, abs)) return;
    if (!r.host.mayLook(abs)) {
        // Outside every open project the application does not look; the desktop opens the file
        // as the file manager would, but never a program, script or launcher.
        if (refuseProgram(abs, r.done)) return;
        return Desktop::openFile(abs, launched(std::move(r.done)));
    }
    if (!exists(abs)) return r.done(TarvishError("File not found: " + abs));
    if (inSheet(r, abs)) return;
    openDocument(abs, r.host, std::move(r.done));
}

void viewArtifact(Run& r) {
    const std::string& path = r.action.path;
    if (isWebAddress(path)) return Desktop::openUri(path, launched(std::move(r.done)));
    std::string abs = absolute(path, r.tab.project);
    if (inSheet(r, abs)) return;
    if (!r.host.mayLook(abs) && !r.host.sheetTemporary(abs)) return refusePrivate(abs, r.done);
    if (!exists(abs)) return r.done(TarvishError("File not found: " + abs));
    if (refuseProgram(abs, r.done)) return;
    Desktop::openFile(abs, launched(std::move(r.done)));
}

void revealInFinder(Run& r) {
    std::string abs = absolute(r.action.path, r.tab.project);
    if (!exists(abs)) return r.done(TarvishError("Not found: " + abs));
    Desktop::reveal(abs, launched(std::move(r.done)));
}

void notifyWhenDone(Run& r) {
    r.host.notifyWhenDone(r.action.speak, r.action.about);
    r.done(success("I'll let you know when it's ready"));
}

void connectDomain(Run& r) {
    const std::string& domain = r.action.domain;
    if (domain.empty()) return r.done(TarvishError("No domain to connect"));
    // Only a host name may reach the dashboard's address: no path, query or user part.
    gchar* ascii = g_hostname_to_ascii(domain.c_str());
    bool hostName = ascii && std::all_of(ascii, ascii + strlen(ascii), [](char c) {
        return g_ascii_isalnum(c) || c == '-' || c == '.';
    }) && ascii[0] != '.' && ascii[0] != '-';
    g_free(ascii);
    gchar* encoded = g_uri_escape_string(domain.c_str(), G_URI_RESERVED_CHARS_ALLOWED_IN_PATH, FALSE);
    std::string host = Defaults::shared().getString("dnsDashboardHost", defaultDnsDashboard);
    std::string url = "https://" + host + "/?to=/:account/" + (encoded ? encoded : domain) + "/dns/records";
    g_free(encoded);
    if (!hostName || !g_uri_is_valid(url.c_str(), G_URI_FLAGS_NONE, nullptr))
        return r.done(TarvishError("Not a domain name: " + domain));
    Desktop::openUri(url, launched(std::move(r.done)));
}

void copy(Run& r) {
    auto copied = CopyText::resolve(r.action, r.tab.project, r.tab.cwd, *r.host.engine());
    if (!copied.ok()) return r.done(copied.error());
    if (auto put = Clipboard::setText(copied->text); !put.ok()) return r.done(put.error());
    r.done(success(copied->name ? "Copied " + *copied->name : std::string("Copied")));
}

void sendText(Run& r) {
    const std::string& text = r.action.text;
    bool newAction = r.item && startsWith(r.item->id, "new-action");
    if (newAction && !r.tab.outside && !r.host.claudeActive()) {
        // Claude Code is not running: start it with the text as its first prompt.
        r.host.typeKeys(std::string(clearLine) + "claude " + Shell::quote(text) + "\r");
    } else if (r.action.submit) {
        r.host.submitText(text);
    } else {
        r.host.paste(text);
    }
    r.host.focus();
    r.done(success());
}

void allowCommand(Run& r) {
    const std::string& rule = r.action.rule;
    if (!startsWith(rule, "Bash(") || rule.size() < 6 || rule.back() != ')')
        return r.done(TarvishError("Not a command rule"));
    const std::string& project = r.tab.project;
    const std::string folder = project + "/.claude";
    // The project's .claude (or the file in it) may be a link: the change lands inside the
    // project or nowhere.
    std::string path = Privacy::claudeSettings(project);
    if (path.empty()) {
        trace("action: " + folder + " leads out of the project; rule not saved");
        return r.done(TarvishError(Privacy::outOfProjectSettings));
    }
    auto file = SafeFile::read(path, maxSettingsBytes);
    JSONValue settings = JSONValue::object();
    unsigned mode = newSettingsMode;
    if (file.state != SafeFile::ReadState::missing) {
        // A file that is there but does not read as a non-empty object is never written over.
        auto parsed = file.ok() ? JSONValue::parse(file.bytes) : std::nullopt;
        if (!parsed || !parsed->objectItems() || parsed->objectItems()->empty())
            return r.done(TarvishError(unreadableSettings));
        settings = *parsed;
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0) mode = st.st_mode & 07777;
    }
    JSONValue permissions = settings["permissions"].value_or(JSONValue::object());
    JSONValue::Array allow;
    if (!permissions.isObject()) return r.done(TarvishError(unreadableSettings));
    if (auto existing = permissions["allow"]) {
        if (!existing->isArray()) return r.done(TarvishError(unreadableSettings));
        allow = *existing->array();
    }
    if (std::find(allow.begin(), allow.end(), JSONValue(rule)) == allow.end()) allow.push_back(rule);
    settings = settings.with("permissions", permissions.with("allow", JSONValue(allow)));
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return r.done(TarvishError("Couldn't create " + folder + "."));
    path = Privacy::claudeSettings(project);
    if (path.empty()) return r.done(TarvishError(Privacy::outOfProjectSettings));
    if (auto written = AtomicFile::write(path, settings.pretty() + "\n", mode); !written.ok())
        return r.done(written.error());
    trace("action: allowed a command rule in " + path);
    r.done(success("Allowed"));
}

void sendKeys(Run& r) {
    r.host.typeKeys(r.action.keys);
    r.done(success());
}

// The folder lies in a git work tree: it or a folder above it holds ".git" (a folder, or the
// file of a linked work tree), as git itself looks for it.
bool insideGitWorkTree(const std::string& folder) {
    std::error_code ec;
    for (auto dir = std::filesystem::path(folder); !dir.empty(); dir = dir.parent_path()) {
        if (std::filesystem::exists(dir / ".git", ec)) return true;
        if (dir == dir.root_path()) break;
    }
    return false;
}

void reviewChanges(Run& r) {
    // Outside a repository git would print its usage into a new tab; the user is told instead.
    if (!insideGitWorkTree(r.tab.project)) {
        std::string name = std::filesystem::path(r.tab.project).filename().string();
        return r.done(TarvishError((name.empty() ? r.tab.project : name) + " is not a git repository."));
    }
    std::string list;
    for (const auto& name : r.action.files) list += (list.empty() ? "" : " ") + Shell::quote(name);
    r.host.openTab(r.tab.project, "git --no-pager diff --stat -- " + list + " && git diff -- " + list, {});
    r.done(success());
}

void envValue(Run& r) { Parts::setEnv(r.action, r.host, std::move(r.done)); }

void runCommand(Run& r) { Parts::runCommand(r.action, r.item, r.host, std::move(r.done)); }

void screenshot(Run& r) {
    r.host.takeScreenshot();
    r.done(success());
}

void speak(Run& r) {
    r.host.startDictation();
    r.done(success());
}

// The types in the order they are compared; the first equal name wins.
struct Handler {
    const char* type;
    void (*run)(Run&);
};
constexpr Handler handlers[] = {
    {"openUrl", openUrl},           {"openFile", openFile},       {"viewArtifact", viewArtifact},
    {"revealInFinder", revealInFinder}, {"notifyWhenDone", notifyWhenDone}, {"connectDomain", connectDomain},
    {"copy", copy},                 {"sendText", sendText},       {"allowCommand", allowCommand},
    {"sendKeys", sendKeys},         {"reviewChanges", reviewChanges}, {"runCommand", runCommand},
    {"envValue", envValue},         {"screenshot", screenshot},   {"speak", speak},
};

}  // namespace

void run(const ActionRecord& action, const std::optional<BarItem>& item, ActionHost& host, Done done) {
    for (const auto& h : handlers) {
        if (action.type != h.type) continue;
        auto tab = host.tab();
        if (!tab) return done(TarvishError(closedTab));
        Run r{action, item, host, *tab, done};
        return h.run(r);
    }
    done(TarvishError("Unsupported action"));
}

std::string absolute(const std::string& path, const std::string& project) {
    std::string p = path;
    if (p == "~" || startsWith(p, "~/")) p = Paths::home() + p.substr(1);
    if (startsWith(p, "/")) return p;
    if (p.empty()) return project;
    return project + "/" + p;
}

void openDocument(const std::string& path, const ActionHost& host, Done done) {
    if (refuseProgram(path, done)) return;
    std::string name = path.substr(path.find_last_of('/') + 1);
    auto dot = name.find_last_of('.');
    std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    bool document = std::any_of(std::begin(documentExtensions), std::end(documentExtensions),
                                [&](const char* e) { return ext == e; });
    if (!document) return Desktop::openFile(path, launched(std::move(done)));
    auto docApp = host.documentApp();
    if (docApp == "default") return Desktop::openFile(path, launched(std::move(done)));
    // No choice made: the desktop's text editor (the default application for plain text).
    std::optional<std::string> chosen = docApp ? Desktop::findApp(*docApp) : Desktop::defaultAppFor("text/plain");
    if (!chosen) return Desktop::openFile(path, launched(std::move(done)));
    Desktop::openFileWith(path, *chosen, launched(std::move(done)));
}

}  // namespace tarvish::Actions
