#pragma once
// PluginsLook decides what the plugins window shows, from the model's values, so that the views
// in plugins/views/ only lay it out: the body of each tab, the tab labels, each card's byline,
// tile, description, counts line and footer, and the add-a-marketplace button. Pure; any
// thread.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "plugins/PluginFiles.hpp"
#include "plugins/PluginsModel.hpp"

namespace tarvish::PluginsLook {

// Grid: as many 250–400 wide columns as fit with 14 between them.
constexpr int columnMin = 250;
constexpr int columnSpacing = 14;
int columns(int width);

// The Installed tab's label: "Installed  3", or "Installed" with none.
std::string installedLabel(size_t installed);

struct Body {
    enum class Kind { calm, grid, discover, add };
    Kind kind = Kind::calm;
    std::string calm;  // the calm message when kind is calm
    bool operator==(const Body&) const = default;
};
Body body(const PluginSnapshot& snap, PluginsModel::Tab tab);

// The Discover list under the search field: how many cards (at most nine in a still picture,
// sixty in the window, so that a marketplace of thousands never makes thousands of cards), the
// "and N more" line for the rest, or the calm message when nothing is found. `notRead` is the
// snapshot's count of offered plugins the load did not keep; without a search they count too.
struct Discover {
    size_t cards = 0;
    std::optional<std::string> more;
    std::optional<std::string> calm;
    bool operator==(const Discover&) const = default;
};
Discover discover(size_t found, const std::string& query, bool still, size_t notRead = 0);
constexpr size_t stillCards = 9;
constexpr size_t windowCards = 60;

// The status line: shown only with a note; the spinner only while a command runs.
struct Status {
    bool shown = false;
    bool spinner = false;
    bool error = false;
};
Status status(const std::string& note, bool working, bool noteIsError);

// A card's letter tile: one of eight colours by the djb2 hash of the text, and its first letter
// or digit upper-cased ("•" when there is none).
struct Tile {
    std::string colour;
    std::string letter;
    bool operator==(const Tile&) const = default;
};
uint32_t tileHash(const std::string& text);
size_t tileIndex(const std::string& text);  // into the eight tints
const char* tint(size_t index);
Tile tile(const std::string& text);

std::string byline(const PluginInfo& plugin);
std::string description(const PluginInfo& plugin);
int descriptionLines(const PluginInfo& plugin);
double descriptionOpacity(const PluginInfo& plugin);
// The chips joined for the counts line; none when there is no count.
std::optional<std::string> countsLine(const PluginInfo& plugin);
// The switch is for plugins installed for the user; the "one project" tag for the others.
bool hasSwitch(const PluginInfo& plugin);
bool projectTag(const PluginInfo& plugin);

struct Footer {
    enum class Kind { working, install, none, keepRemove, remove };
    Kind kind = Kind::none;
    bool enabled = true;  // the action buttons (Keep is always usable)
    bool operator==(const Footer&) const = default;
};
Footer footer(const PluginInfo& plugin, const std::optional<std::string>& working,
              const std::optional<std::string>& confirmRemove);

struct AddButton {
    std::string label;
    bool enabled = false;
    bool operator==(const AddButton&) const = default;
};
AddButton addButton(const std::string& source, const std::optional<std::string>& working);

// "1 plugin", "0 plugins", "12 plugins".
std::string pluginCount(int count);

}  // namespace tarvish::PluginsLook
