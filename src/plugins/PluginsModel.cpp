#include "plugins/PluginsModel.hpp"

#include <glib.h>

#include <algorithm>
#include <filesystem>

#include "platform/ClaudeBinary.hpp"
#include "platform/Trace.hpp"
#include "platform/Paths.hpp"
#include "platform/Shell.hpp"
#include "core/BarModel.hpp"
#include "platform/Background.hpp"
#include "platform/MainQueue.hpp"
#include "platform/Text.hpp"
#include "plugins/CaseText.hpp"
#include "sessions/Session.hpp"
#include "sessions/SessionTable.hpp"

namespace tarvish {

namespace {

constexpr double installTimeoutSeconds = 300;
constexpr double changeTimeoutSeconds = 120;
constexpr double addTimeoutSeconds = 300;
constexpr size_t tracedErrorTail = 300;
constexpr size_t plainLength = 160;

constexpr const char* workingNote = "Working\u2026";
constexpr const char* githubHost = "github.com";

using CaseText::folded;
using CaseText::lower;

bool contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// Replaces every match of a pattern; the text is returned unchanged when the pattern fails.
std::string replaceAll(const std::string& text, const char* pattern, GRegexCompileFlags flags) {
    GError* error = nullptr;
    GRegex* regex = g_regex_new(pattern, flags, GRegexMatchFlags(0), &error);
    if (!regex) {
        g_clear_error(&error);
        return text;
    }
    gchar* out = g_regex_replace_literal(regex, text.c_str(), -1, 0, "", GRegexMatchFlags(0), &error);
    g_regex_unref(regex);
    if (!out) {
        g_clear_error(&error);
        return text;
    }
    std::string result = out;
    g_free(out);
    return result;
}

std::string traceLine(const std::vector<std::string>& argv) {
    std::string line;
    for (const auto& a : argv) line += (line.empty() ? "" : " ") + Shell::quote(a);
    return line;
}

}  // namespace

std::shared_ptr<PluginsModel> PluginsModel::create(PluginSnapshot snap, Tab tab, std::weak_ptr<SessionTable> sessions,
                                                   std::string home) {
    return std::make_shared<PluginsModel>(std::move(snap), tab, std::move(sessions), std::move(home));
}

PluginsModel::PluginsModel(PluginSnapshot snapshot, Tab openTab, std::weak_ptr<SessionTable> sessions, std::string home)
    : snap(std::move(snapshot)), tab(openTab), sessions_(std::move(sessions)), home_(home.empty() ? Paths::home() : home) {}

std::vector<PluginInfo> PluginsModel::found() const {
    const auto& available = snap.get().available;
    std::string q = Text::trimBlanks(query.get());
    if (q.empty()) return available;
    std::string needle = folded(q);
    std::vector<PluginInfo> out;
    for (const auto& p : available)
        if (contains(folded(p.title), needle.c_str()) || contains(folded(p.name), needle.c_str()) ||
            contains(folded(p.description), needle.c_str()))
            out.push_back(p);
    return out;
}

void PluginsModel::reload() {
    std::weak_ptr<PluginsModel> weak = weak_from_this();
    Background::run([weak, home = home_] {
        ClaudeBinary::askLoginShell(home);
        auto fresh = PluginFiles::load(home);
        MainQueue::post([weak, fresh = std::move(fresh)]() mutable {
            if (auto model = weak.lock()) model->snap.set(std::move(fresh));
        });
    });
}

void PluginsModel::install(const PluginInfo& p) {
    run({p.id(),
         {"plugin", "install", "--", p.id()},
         "Installed " + p.title + ". It's ready next time Claude starts.",
         "I installed the " + p.title + " plugin. Its commands and skills load next time you start.",
         installTimeoutSeconds,
         {}});
}

void PluginsModel::remove(const PluginInfo& p) {
    confirmRemove.set(std::nullopt);
    run({p.id(),
         {"plugin", "uninstall", "-s", p.scope, "--", p.id()},
         "Removed " + p.title + ".",
         "I removed the " + p.title + " plugin. It's gone next time you start.",
         changeTimeoutSeconds,
         {}});
}

void PluginsModel::setEnabled(const PluginInfo& p, bool on) {
    run({p.id(),
         {"plugin", on ? "enable" : "disable", "-s", p.scope, "--", p.id()},
         p.title + (on ? " is on." : " is off."),
         on ? "I turned on the " + p.title + " plugin. It loads next time you start."
            : "I turned off the " + p.title + " plugin. It stops loading next time you start.",
         changeTimeoutSeconds,
         {}});
}

void PluginsModel::addMarketplace() {
    auto accepted = validSource(source.get());
    if (!accepted) {
        note.set(badSourceNote);
        noteIsError.set(true);
        return;
    }
    run({marketKey,
         {"plugin", "marketplace", "add", "--", *accepted},
         "Added. Its plugins are in Discover.",
         std::nullopt,
         addTimeoutSeconds,
         [](PluginsModel& model) {
             model.source.set("");
             model.tab.set(Tab::discover);
         }});
}

std::vector<std::string> PluginsModel::commandArgv(const std::optional<std::string>& claude,
                                                   const std::vector<std::string>& args) {
    std::vector<std::string> argv;
    if (claude) {
        argv.push_back(*claude);
    } else {
        // The login shell's search path may still know it; the arguments stay positional.
        argv = Shell::lookupShell();
        argv.insert(argv.end(), {"exec claude \"$@\"", "claude"});
    }
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

void PluginsModel::run(Command command) {
    // A second command while one runs is dropped, not queued.
    if (working.get()) return;
    working.set(command.key);
    note.set(workingNote);
    noteIsError.set(false);

    std::weak_ptr<PluginsModel> weak = weak_from_this();
    auto args = command.args;
    auto timeout = command.timeoutSeconds;
    Background::run([weak, home = home_, args, timeout, command = std::move(command)]() mutable {
        ClaudeBinary::askLoginShell(home);
        auto search = ClaudeSearch::current(home);
        auto argv = commandArgv(ClaudeBinary::find(search), args);
        trace("plugins: " + traceLine(argv));
        ShellResult result = Shell::runArgv(argv, home, std::nullopt, {{"HOME", home}}, timeout);
        auto fresh = PluginFiles::load(home);
        MainQueue::post([weak, result = std::move(result), fresh = std::move(fresh),
                         command = std::move(command)]() mutable {
            auto model = weak.lock();
            if (!model) return;
            model->working.set(std::nullopt);
            model->snap.set(std::move(fresh));
            if (result.status != 0) {
                std::string tail = result.err.size() > tracedErrorTail
                                       ? result.err.substr(result.err.size() - tracedErrorTail)
                                       : result.err;
                trace("plugins: failed status=" + std::to_string(result.status) + " " + tail);
                model->note.set(plain(result.err.empty() ? result.out : result.err, result.status));
                model->noteIsError.set(true);
            } else {
                model->note.set(command.done);
                model->noteIsError.set(false);
                if (command.claude) model->tellClaude(*command.claude);
                if (command.after) command.after(*model);
            }
            model->commandFinished.emit();
        });
    });
}

void PluginsModel::tellClaude(const std::string& text) {
    auto table = sessions_.lock();
    if (!table) return;
    std::vector<std::string> running;
    for (const auto& [id, bar] : table->bars.get())
        if (bar.claudeActive) running.push_back(id);
    // Each session queues its own texts; a session that is gone would never take its queue.
    for (const auto& id : running)
        if (auto session = table->session(id)) session->queueForClaude(text);
}

std::string PluginsModel::plain(const std::string& output, int status) {
    std::string c = replaceAll(Text::validUtf8(output), "\x1b\\[[0-9;]*[A-Za-z]", GRegexCompileFlags(0));
    std::string l = lower(c);
    if (status == 127 || contains(l, "command not found"))
        return "Claude Code isn't on this computer, so plugins can't be changed here.";
    if (contains(l, "--yes") || contains(l, "declared command"))
        return "This one runs its own setup step. Install it from Claude with /plugin so you can check it first.";
    if (contains(l, "not found")) return "Couldn't find that. It may have moved or been renamed.";
    if (contains(l, "network") || contains(l, "enotfound") || contains(l, "timed out") ||
        contains(l, "could not resolve"))
        return "Couldn't reach it. Check your connection and try again.";
    if (contains(l, "already")) return "That's already done.";

    std::string last;
    size_t start = 0;
    while (start <= c.size()) {
        size_t end = c.find('\n', start);
        if (end == std::string::npos) end = c.size();
        std::string line = Text::trimBlanks(c.substr(start, end - start));
        if (!line.empty()) last = line;
        start = end + 1;
    }
    std::string rest = replaceAll(last, "^(error:?|\u2718|\u2717|\u00d7)\\s*", G_REGEX_CASELESS);
    if (rest.empty()) return "That didn't work. Try again in a moment.";
    return Text::prefix(rest, plainLength);
}

std::optional<std::string> PluginsModel::validSource(const std::string& raw) {
    std::string t = Text::trim(raw);
    if (t.empty()) return std::nullopt;
    for (const char* p = t.c_str(); *p; p = g_utf8_next_char(p)) {
        gunichar ch = g_utf8_get_char_validated(p, -1);
        if (ch == gunichar(-1) || ch == gunichar(-2)) return std::nullopt;
        if (g_unichar_isspace(ch)) return std::nullopt;
    }
    if (g_regex_match_simple("^[A-Za-z0-9_.-]+/[A-Za-z0-9_.-]+$", t.c_str(), GRegexCompileFlags(0),
                             GRegexMatchFlags(0)))
        return t;
    for (const char* prefix : {"https://", "git@", "ssh://"})
        if (t.rfind(prefix, 0) == 0) return t;
    if (t.rfind(std::string(githubHost) + "/", 0) == 0) return "https://" + t;
    // A marketplace on this computer: a folder (or its marketplace file) named by its full path
    // or from the home folder, given to Claude Code as a full path.
    std::string path = t.rfind("~/", 0) == 0 ? Paths::home() + t.substr(1) : t;
    std::error_code ec;
    if (path.rfind("/", 0) == 0 && std::filesystem::exists(path, ec)) return path;
    return std::nullopt;
}

}  // namespace tarvish
