/*
 * Keeps the choices of the first-run window and tells the view, through changed, whenever it
 * should draw again. The ticked ids start from the catalogue's enabled tools; if there are none,
 * the detection that shown() starts fills them in, until the user's first click. The view's clicks
 * arrive as toggle(), next(), back() and open(), and open() passes the result of chosen() to the
 * launch hook.
 */
#include "setup/FirstRun.hpp"

#include "core/CoreEngine.hpp"
#include "core/KnownProjects.hpp"
#include "core/ToolCatalog.hpp"
#include "core/ToolDetection.hpp"

namespace tarvish {

FirstRun::FirstRun(ToolCatalog& tools, Hooks hooks) : tools_(tools), hooks_(std::move(hooks)) {
    const auto& enabled = tools_.enabledTools.get();
    selected_.insert(enabled.begin(), enabled.end());
    watches_.push_back(
        tools_.detection().detected.changed().connect([this](const std::set<std::string>& ids) { detected(ids); }));
    watches_.push_back(tools_.tools.changed().connect([this](const auto&) { changed.emit(); }));
    watches_.push_back(tools_.presetOverrides.changed().connect([this](const auto&) { changed.emit(); }));
}

FirstRun::~FirstRun() {
    // The connected lambdas hold a bare this, so a signal from the catalogue after destruction
    // would call into a dead object unless they are disconnected here.
    for (auto& c : watches_) c.disconnect();
}

void FirstRun::shown() { tools_.detect(); }

// A tool without presets isn't offered, yet chosen() doesn't apply this filter: if such a tool is
// already ticked, it is still handed over.
std::vector<ToolInfo> FirstRun::pickable() const {
    std::vector<ToolInfo> out;
    for (const auto& tool : tools_.tools.get())
        if (!tools_.presets(tool.id).empty()) out.push_back(tool);
    return out;
}

// Walks the catalogue rather than the set, which gives catalogue order and drops ticked ids the
// catalogue doesn't have.
std::vector<std::string> FirstRun::chosen() const {
    std::vector<std::string> out;
    for (const auto& tool : tools_.tools.get())
        if (selected_.count(tool.id)) out.push_back(tool.id);
    return out;
}

bool FirstRun::found(const std::string& id) const { return tools_.detection().detected.get().count(id) > 0; }

std::string FirstRun::subtitle() const {
    std::string s = "Tarvish sets up your smart bar around them.";
    if (!tools_.detection().detected.get().empty()) s += " We found a few on this computer already.";
    return s;
}

std::string FirstRun::countText() const { return std::to_string(selected_.size()) + " selected"; }

const std::vector<std::string>& FirstRun::worksInBoth() {
    static const std::vector<std::string> items = {
        "Your shortcuts (GitHub, Vercel\u2026)", "\u201cRun it?\u201d for commands Claude gives you",
        "Open pages and files Claude mentions", "Paste a key straight into your project", "Buttons Claude makes for you"};
    return items;
}

const std::vector<std::string>& FirstRun::extraInApp() {
    static const std::vector<std::string> items = {"Speak instead of typing",
                                                   "Add photos and files to your message",
                                                   "Spots links and errors anywhere in the terminal",
                                                   "All your projects as tabs, one bar",
                                                   "Jump to any project from the top: it opens in a new tab",
                                                   "See which tab Claude is working in",
                                                   "New tabs open in the folder you're in",
                                                   "Full screen with the bar built in"};
    return items;
}

void FirstRun::detected(const std::set<std::string>& ids) {
    // Preselection stops at the first click and never replaces a selection handed in.
    if (!touched_ && selected_.empty()) selected_ = ids;
    // Emitted even when the ticks stay as they were, because found() and subtitle() read the
    // detected set too.
    changed.emit();
}

// erase() returns 0 when the id wasn't ticked, and only then is it inserted. touched_ stays true,
// so unticking the last tool isn't undone by a later detection.
void FirstRun::toggle(const std::string& id) {
    touched_ = true;
    if (!selected_.erase(id)) selected_.insert(id);
    changed.emit();
}

// terminalReady_ is tested for holding a value, not for being true. A setup that returned false is
// therefore not run again after back() and next(), and a missing hook is stored as false.
void FirstRun::next() {
    step_ = 2;
    // The setup runs once while the window lives, however often step 2 is shown.
    if (!terminalReady_) terminalReady_ = hooks_.installTerminalSetup ? hooks_.installTerminalSetup() : false;
    changed.emit();
}

void FirstRun::back() {
    step_ = 1;
    changed.emit();
}

void FirstRun::open() {
    if (hooks_.launch) hooks_.launch(chosen());
}

}  // namespace tarvish
