// The button store's files. A project's file is the repository's to control: it is read without
// following links, never from a FIFO or device and only up to a cap, and a save lands inside the
// project or not at all. A file that does not read back as buttons is kept aside before a save,
// never written over.
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <set>

#include "core/ButtonStore.hpp"
#include "core/BarItem.hpp"
#include "core/CoreEngine.hpp"
#include "platform/AtomicFile.hpp"
#include "platform/Crypto.hpp"
#include "platform/Defaults.hpp"
#include "platform/Log.hpp"
#include "platform/Paths.hpp"
#include "platform/Privacy.hpp"
#include "platform/SafeFile.hpp"
#include "platform/Trace.hpp"

namespace tarvish {

namespace {

constexpr const char* projectFolderName = ".tarvish";
constexpr const char* projectFileName = "buttons.json";
constexpr unsigned userFileMode = 0600;
constexpr unsigned projectFileMode = 0644;  // lives in the project, beside its other settings

// Far more than any list of buttons a person makes; a larger file is not read.
constexpr std::size_t maxButtonsFileBytes = 1'000'000;

// What a buttons file holds for the store.
struct ButtonsFile {
    enum class State {
        usable,      // missing, blank or a list of buttons
        unparsable,  // a regular file whose text is no list of buttons, or one over the cap
        unusable,    // a folder, FIFO, device or link where a file should be, or unreadable
    };
    State state = State::usable;
    std::string text;
    std::string problem;  // why it is not usable, as a sentence
};

bool blank(const std::string& text) { return text.find_first_not_of(" \t\r\n") == std::string::npos; }

// The two shapes the script's parseButtons reads: a list, or an object with a list `buttons`.
bool holdsButtons(const std::string& text) {
    if (blank(text)) return true;
    auto value = JSONValue::parse(text);
    if (!value) return false;
    if (value->isArray()) return true;
    auto list = value->isObject() ? (*value)["buttons"] : std::nullopt;
    return list && list->isArray();
}

ButtonsFile readButtonsFile(const std::string& path, SafeFile::Links links) {
    using S = SafeFile::ReadState;
    auto read = SafeFile::read(path, maxButtonsFileBytes, links);
    ButtonsFile out;
    out.problem = SafeFile::describe(read.state, projectFileName, maxButtonsFileBytes);
    switch (read.state) {
        case S::missing:
            break;
        case S::ok:
            if (holdsButtons(read.bytes)) {
                out.text = std::move(read.bytes);
            } else {
                out.state = ButtonsFile::State::unparsable;
                out.problem = std::string(projectFileName) + " doesn't hold a list of buttons.";
            }
            break;
        case S::tooLarge:
            out.state = ButtonsFile::State::unparsable;
            break;
        case S::notRegular:
        case S::unreadable:
            out.state = ButtonsFile::State::unusable;
            break;
    }
    return out;
}

// The user's own file may be a link (kept with their dotfiles, say); a project's may not.
SafeFile::Links linksFor(const std::string& path) {
    return path == Paths::userButtons() ? SafeFile::Links::follow : SafeFile::Links::refuse;
}

// Each unusable file is reported once per run, not at every tab opened in its folder.
void reportOnce(const std::string& path, const std::string& problem) {
    static std::set<std::string> reported;  // main thread only
    if (!reported.insert(path).second) return;
    trace("buttons: " + path + ": " + problem + " Its buttons are left out; the file is kept.");
    systemLog("Tarvish: the buttons in " + path + " weren't loaded: " + problem);
}

std::string loadText(const std::string& path) {
    ButtonsFile file = readButtonsFile(path, linksFor(path));
    if (file.state != ButtonsFile::State::usable) reportOnce(path, file.problem);
    return file.text;
}

// Gets the place ready for a new list: a file that holds no buttons is moved aside (as
// <name>.bad-<time>) so that the save does not destroy what someone wrote; a file that cannot
// be read or is no file at all stops the save.
Status makeRoomFor(const std::string& path) {
    ButtonsFile file = readButtonsFile(path, linksFor(path));
    if (file.state == ButtonsFile::State::unusable) {
        trace("buttons: not saved over " + path + ": " + file.problem);
        return TarvishError(file.problem);
    }
    if (file.state == ButtonsFile::State::unparsable) {
        std::string aside = path + ".bad-" + std::to_string(static_cast<long long>(std::time(nullptr)));
        if (std::rename(path.c_str(), aside.c_str()) != 0) {
            trace("buttons: could not keep " + path + " aside: " + std::strerror(errno));
            return TarvishError("Couldn't keep the unreadable " + std::string(projectFileName) + " aside.");
        }
        trace("buttons: kept the unreadable " + path + " as " + aside);
    }
    return okStatus();
}

// The list as file text; an empty answer (a script failure) is never written, or the file
// would be emptied.
Result<std::string> serialized(CoreEngine& engine, const std::vector<JSONValue>& list) {
    std::string text = engine.serializeButtons(list);
    if (blank(text) || text == "undefined") {
        trace("buttons: the core script gave no text for the list; nothing written");
        return TarvishError("Couldn't write the buttons.");
    }
    return text;
}

Status writeButtons(const std::string& path, const std::string& text, unsigned mode) {
    if (Status room = makeRoomFor(path); !room) return room;
    return AtomicFile::write(path, text, mode);
}

std::string projectFile(const std::string& folder) { return folder + "/" + projectFolderName + "/" + projectFileName; }

JSONValue withoutMember(const JSONValue& button, const std::string& key) {
    const auto* members = button.objectItems();
    if (!members || !members->count(key)) return button;
    JSONValue::Object copy = *members;
    copy.erase(key);
    return JSONValue(std::move(copy));
}

}  // namespace

const std::vector<JSONValue>& ButtonStore::project(const std::string& folder) const {
    static const std::vector<JSONValue> none;
    auto it = projects_.find(folder);
    return it == projects_.end() ? none : it->second;
}

std::vector<JSONValue> ButtonStore::allProjects() const {
    std::vector<JSONValue> out;
    for (const auto& [folder, list] : projects_) out.insert(out.end(), list.begin(), list.end());
    return out;
}

void ButtonStore::loadUser() { user_ = engine_.parseButtons(loadText(Paths::userButtons())); }

void ButtonStore::loadProject(const std::string& folder) {
    auto buttons = engine_.parseButtons(loadText(projectFile(folder)));
    for (auto& button : buttons)
        if (button.isObject()) button = button.with("project", folder);
    projects_[folder] = std::move(buttons);
}

Status ButtonStore::add(const JSONValue& button, const std::string& projectFolder) {
    const std::string scope = button.stringAt("scope").value_or("session");

    if (scope == "user") {
        auto next = user_;
        next.push_back(button);
        auto text = serialized(engine_, next);
        if (!text) return text.error();
        Status written = writeButtons(Paths::userButtons(), *text, userFileMode);
        if (!written) return written;
        user_ = std::move(next);
    } else if (scope == "project") {
        const std::string& folder = projectFolder;
        auto next = project(folder);
        next.push_back(button);
        std::vector<JSONValue> onDisk;
        for (const auto& b : next) onDisk.push_back(withoutMember(b, "project"));
        auto text = serialized(engine_, onDisk);
        if (!text) return text.error();
        // A .tarvish that is a link to elsewhere would take the write out of the project.
        const std::string settingsFolder = folder + "/" + projectFolderName;
        const std::string outOfProject = "Tarvish only saves project buttons inside the project.";
        struct stat st {};
        if (::lstat(settingsFolder.c_str(), &st) == 0 && Privacy::confined(settingsFolder, folder).empty()) {
            trace("buttons: " + settingsFolder + " leads out of the project; not saved");
            return TarvishError(outOfProject);
        }
        std::error_code ec;
        std::filesystem::create_directories(settingsFolder, ec);
        if (ec) {
            trace("buttons: cannot create " + settingsFolder + ": " + ec.message());
            return TarvishError("Couldn't create the folder " + settingsFolder + ".");
        }
        const std::string realFolder = Privacy::confined(settingsFolder, folder);
        if (realFolder.empty()) {
            trace("buttons: " + settingsFolder + " leads out of the project; not saved");
            return TarvishError(outOfProject);
        }
        Status written = writeButtons(realFolder + "/" + projectFileName, *text, projectFileMode);
        if (!written) return written;
        for (auto& b : next)
            if (b.isObject()) b = b.with("project", folder);
        projects_[folder] = std::move(next);
    } else {
        session_.push_back(button);
    }
    return okStatus();
}

Status ButtonStore::addUser(const std::vector<JSONValue>& buttons) {
    auto next = user_;
    for (const auto& button : buttons) next.push_back(button.isObject() ? button.with("scope", "user") : button);
    auto text = serialized(engine_, next);
    if (!text) return text.error();
    Status written = writeButtons(Paths::userButtons(), *text, userFileMode);
    if (!written) return written;
    user_ = std::move(next);
    return okStatus();
}

void ButtonStore::dropSession(const std::string& sessionId) {
    std::erase_if(session_, [&](const JSONValue& button) {
        return button.isObject() && button.stringAt("sessionId") == std::optional<std::string>(sessionId);
    });
}

namespace {

// Trusted pairs live in the settings as {project path: [SHA-256 of the command, ...]}: the
// commands themselves (which may carry tokens) are not copied there.
constexpr const char* trustedCommandsKey = "trustedProjectCommands";

bool trusted(const std::string& folder, const std::string& commandHash) {
    auto all = Defaults::shared().get(trustedCommandsKey);
    auto list = all && all->isObject() ? (*all)[folder] : std::nullopt;
    if (!list || !list->arrayItems()) return false;
    for (const auto& h : *list->arrayItems())
        if (h.string() == commandHash) return true;
    return false;
}

}  // namespace

std::vector<std::string> ButtonStore::projectsOf(const BarItem& item) const {
    std::vector<std::string> out;
    if (item.actionType() != "runCommand" || !item.buttonId) return out;
    const auto command = item.action.stringAt("command");
    for (const auto& [folder, buttons] : projects_)
        for (const auto& button : buttons) {
            if (button.stringAt("id") != item.buttonId) continue;
            auto action = button["action"];
            const JSONValue& a = action && action->isObject() ? *action : button;
            if (a.stringAt("type") == std::optional<std::string>("runCommand") && a.stringAt("command") == command)
                out.push_back(folder);
        }
    return out;
}

bool ButtonStore::needsReview(const BarItem& item) const {
    const std::string hash = Crypto::sha256Hex(item.action.stringOr("command"));
    for (const auto& folder : projectsOf(item))
        if (!trusted(folder, hash)) return true;
    return false;
}

void ButtonStore::trustReviewed(const BarItem& item) {
    const auto folders = projectsOf(item);
    if (folders.empty()) return;
    const std::string hash = Crypto::sha256Hex(item.action.stringOr("command"));
    auto all = Defaults::shared().get(trustedCommandsKey).value_or(JSONValue::object());
    if (!all.isObject()) all = JSONValue::object();
    for (const auto& folder : folders) {
        if (trusted(folder, hash)) continue;
        auto list = all[folder].value_or(JSONValue::array({}));
        JSONValue::Array hashes = list.arrayItems() ? *list.arrayItems() : JSONValue::Array{};
        hashes.emplace_back(hash);
        all = all.with(folder, JSONValue(std::move(hashes)));
        trace("buttons: a command of " + folder + "/.tarvish/buttons.json was reviewed and run");
    }
    Defaults::shared().set(trustedCommandsKey, all);
}

}  // namespace tarvish
