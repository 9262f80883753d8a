// Saving the value of an environment key: to the keyring, to a command's standard input, or to
// an environment file of the project. The value never reaches a trace line or an error text.
#include <sys/stat.h>

#include <cerrno>
#include <regex>

#include "actions/ActionsParts.hpp"
#include "actions/Credentials.hpp"
#include "actions/Withheld.hpp"
#include "core/CoreEngine.hpp"
#include "platform/AtomicFile.hpp"
#include "platform/Background.hpp"
#include "platform/MainQueue.hpp"
#include "platform/Paths.hpp"
#include "platform/Privacy.hpp"
#include "platform/SafeFile.hpp"
#include "platform/Shell.hpp"
#include "platform/Text.hpp"
#include "platform/Trace.hpp"

namespace tarvish::Actions {
namespace {

using Parts::success;

constexpr const char* defaultEnvFile = ".env.local";
constexpr unsigned newEnvFileMode = 0600;
// An environment file of keys: far below this.
constexpr std::size_t maxEnvFileBytes = 1'000'000;

void toKeyring(const std::string& name, const std::string& value, Done done) {
    Credentials::set(name, value, [done = std::move(done)](Status saved) {
        if (!saved.ok()) return done(saved.error());
        done(success("Saved to your keyring"));
    });
}

void toCommand(const std::string& name, const std::string& value, const std::string& command,
               const std::string& project, Done done) {
    Background::run([name, value, command, project, done = std::move(done)]() mutable {
        ShellResult result = Shell::run(command, project, value, {}, envCommandTimeout);
        MainQueue::post([name, value, result, done = std::move(done)] {
            if (result.status == 0) return done(success(name + " added"));
            // What the command printed may repeat its input: the value is taken out first.
            std::string said = Withheld::from(Text::trim(result.err.empty() ? result.out : result.err), value);
            if (said.empty()) return done(TarvishError("Command failed (" + std::to_string(result.status) + ")"));
            done(TarvishError(Text::prefix(said, shownOutput)));
        });
    });
}

// An environment file by its name: ".env", ".env.<anything>" or "<anything>.env".
bool isEnvFileName(const std::string& file) {
    constexpr std::string_view suffix = ".env";
    return file == ".env" || file.rfind(".env.", 0) == 0 ||
           (file.size() > suffix.size() && file.compare(file.size() - suffix.size(), suffix.size(), suffix) == 0);
}

// Where the file goes, with its folder's links resolved; refused unless it lies inside the
// project folder, so that a name like "../x" or a link cannot write elsewhere. A name written
// under the home folder ("~/...") may also name an environment file there, again only where it
// really lies inside the home folder.
Result<std::string> envFilePath(const std::string& name, const std::string& project) {
    std::string path = absolute(name, project);
    std::string folder = path.substr(0, path.find_last_of('/'));
    std::string file = path.substr(path.find_last_of('/') + 1);
    struct stat st {};
    if (folder.empty() || ::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return TarvishError("The folder for " + file + " doesn't exist.");
    std::string real = Privacy::resolve(folder) + "/" + file;
    // An existing file that is a link counts where it points.
    if (::lstat(real.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) real = Privacy::resolve(real);
    const bool named = !file.empty() && file != "." && file != "..";
    std::string root = Privacy::resolve(project);
    if (named && !root.empty() && real != root && Privacy::inside(real, root)) return real;
    const bool underHome = name == "~" || name.rfind("~/", 0) == 0;
    const std::string home = Privacy::resolve(Paths::home());
    if (named && underHome && isEnvFileName(file) && !home.empty() && home != "/" && real != home &&
        Privacy::inside(real, home) && isEnvFileName(real.substr(real.find_last_of('/') + 1)))
        return real;
    return TarvishError("Tarvish only saves keys to files inside the project.");
}

void toFile(const std::string& name, const std::string& value, const std::string& fileName,
            const std::string& project, CoreEngine& engine, Done done) {
    std::string shown = absolute(fileName, project);
    shown = shown.substr(shown.find_last_of('/') + 1);
    // A line break would let the value add lines of its own to the file.
    if (value.find_first_of("\r\n") != std::string::npos) return done(TarvishError("A key can't hold a line break."));
    auto path = envFilePath(fileName, project);
    if (!path.ok()) return done(path.error());
    // The project's file: a FIFO or device there is never opened, a huge file never read.
    auto file = SafeFile::read(*path, maxEnvFileBytes);
    std::optional<std::string> existing;
    unsigned mode = newEnvFileMode;
    if (file.state != SafeFile::ReadState::missing) {
        // Lines Tarvish cannot read are never written over.
        if (!file.ok() || !Text::isValidUtf8(file.bytes))
            return done(TarvishError("Couldn't read " + shown + ", so the key isn't saved."));
        existing = std::move(file.bytes);
        struct stat st {};
        if (::stat(path->c_str(), &st) == 0) mode = st.st_mode & 07777;
    }
    std::string next = engine.upsertDotenv(existing, name, value);
    if (next.empty()) return done(TarvishError("Couldn't update " + shown + "."));
    // A new file is made 0600 before its first byte; a replaced one keeps its mode.
    if (auto written = AtomicFile::write(*path, next, mode); !written.ok()) return done(written.error());
    trace("action: key " + name + " saved to " + *path);
    done(success(name + " saved to " + shown));
}

}  // namespace

void saveEnv(const std::string& name, const std::string& value, const ActionRecord& action,
             const std::string& project, CoreEngine& engine, Done done) {
    // Only a name a shell can export: anything else would be saved where no command finds it.
    static const std::regex variableName("[A-Za-z_][A-Za-z0-9_]*");
    if (!std::regex_match(name, variableName)) return done(TarvishError("Enter a valid variable name"));
    if (action.saveKind == "keychain") return toKeyring(name, value, std::move(done));
    if (action.saveKind == "command") return toCommand(name, value, action.saveCommand, project, std::move(done));
    std::string fileName = action.saveFile.value_or(defaultEnvFile);
    toFile(name, value, fileName, project, engine, std::move(done));
}

namespace Parts {

void setEnv(const ActionRecord& action, ActionHost& host, Done done) {
    auto typed = host.typedKey();
    if (!typed) return done(TarvishError("No value"));
    auto tab = host.tab();
    if (!tab) return done(TarvishError("This tab is closed."));
    std::weak_ptr<ActionHost> weak = host.weakHost();
    saveEnv(typed->name, typed->value, action, tab->project, *host.engine(),
            [weak, done = std::move(done)](Outcome outcome) {
                // The typed value is cleared only once it is safely stored.
                if (outcome.ok())
                    if (auto host = weak.lock()) host->keySaved();
                done(std::move(outcome));
            });
}

}  // namespace Parts
}  // namespace tarvish::Actions
