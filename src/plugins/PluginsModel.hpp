#pragma once
// PluginsModel is the state behind the Claude Code plugins window: the current PluginSnapshot,
// the open tab, the search and marketplace texts, the running command and the status line. It
// changes plugins only through `claude plugin …`, one command at a time: the command and the
// snapshot read after it run on Background, the result is posted back. After a success it
// leaves a short message for Claude in every session where Claude runs, since plugins load only
// when Claude Code starts.
//
// Every member is used on the main thread. Held by shared_ptr (the window keeps one for the
// whole process); posted results hold it weakly.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Published.hpp"
#include "plugins/PluginFiles.hpp"

namespace tarvish {

class SessionTable;

class PluginsModel : public std::enable_shared_from_this<PluginsModel> {
public:
    enum class Tab { installed, discover, add };

    // The key of a marketplace add in `working`; a plugin command's key is the plugin's id.
    static constexpr const char* marketKey = "market";

    // A model on a snapshot and a tab. The running Claudes among `sessions` are told of
    // successful changes (none once the table is gone); `home` is the home folder whose files
    // are read and in which `claude` runs (empty: the user's).
    static std::shared_ptr<PluginsModel> create(PluginSnapshot snap, Tab tab, std::weak_ptr<SessionTable> sessions = {},
                                                std::string home = {});

    Published<PluginSnapshot> snap;
    Published<Tab> tab;
    Published<std::string> query;   // the Discover tab's search text
    Published<std::string> source;  // the add-a-marketplace field
    Published<std::optional<std::string>> working;  // the running command's key
    Published<std::string> note;    // the status line
    Published<bool> noteIsError{false};
    Published<std::optional<std::string>> confirmRemove;  // the plugin whose removal waits

    // The offered plugins that match the search, in their order.
    std::vector<PluginInfo> found() const;

    // Reads the files again on Background; publishes only a snapshot that differs.
    void reload();
    void install(const PluginInfo& plugin);
    void remove(const PluginInfo& plugin);
    void setEnabled(const PluginInfo& plugin, bool on);
    void addMarketplace();

    // The accepted form of a marketplace source, or none: a GitHub owner/repo, a link, or an
    // existing folder or file of this computer by its full path or from "~/".
    static std::optional<std::string> validSource(const std::string& raw);
    // Why a source is not accepted, in one sentence.
    static constexpr const char* badSourceNote = "Type a GitHub name like owner/repo, a link, or a folder on this computer.";
    // One plain sentence for a failed command's output.
    static std::string plain(const std::string& output, int status);
    // The argv that runs `claude` with these arguments: the executable when one was found, else
    // the login shell's search path (which exits 127 when it knows no claude either).
    static std::vector<std::string> commandArgv(const std::optional<std::string>& claude,
                                                const std::vector<std::string>& args);

    const std::string& home() const { return home_; }

    // Emitted on the main thread after a command's result is shown (tests and the picture of
    // each step wait on it).
    sigc::signal<void()> commandFinished;

    PluginsModel(PluginSnapshot snap, Tab tab, std::weak_ptr<SessionTable> sessions, std::string home);

private:
    struct Command {
        std::string key;
        std::vector<std::string> args;
        std::string done;                  // the status line on success
        std::optional<std::string> claude;  // the message for Claude on success
        double timeoutSeconds;
        std::function<void(PluginsModel&)> after;  // runs after a success
    };
    void run(Command command);
    void tellClaude(const std::string& text);

    std::weak_ptr<SessionTable> sessions_;
    std::string home_;
};

}  // namespace tarvish
