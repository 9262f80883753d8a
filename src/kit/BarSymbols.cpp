/*
 * Resolves icon names in two steps: a bar name becomes a symbol through a small table, and a
 * symbol becomes a theme icon name by adding a prefix and suffix. The same table feeds the list of
 * shipped symbols, which in turn decides whether an unknown bar name may pass as a symbol itself.
 */
#include "kit/BarSymbols.hpp"

#include <algorithm>
#include <utility>

namespace tarvish::BarSymbols {

namespace {

// Bar name first, symbol second. A row added here enters shippedSymbols() by itself, so its symbol
// needs an icon file.
constexpr std::pair<std::string_view, std::string_view> barIcons[] = {
    {"link", "arrow.up.right.square"},
    {"file", "doc"},
    {"image", "photo"},
    {"plus", "plus"},
    {"folder", "folder"},
    {"terminal", "terminal"},
    {"copy", "doc.on.doc"},
    {"diff", "plusminus"},
    {"key", "key"},
    {"check", "checkmark"},
    {"bolt", "bolt"},
    {"bug", "ladybug"},
    {"rocket", "paperplane"},
    {"shield", "lock.shield"},
    {"chat", "text.bubble"},
    {"mic", "mic"},
    {"camera", "camera.viewfinder"},
    {"logs", "list.bullet.rectangle"},
    {"issue", "exclamationmark.circle"},
    {"pr", "arrow.triangle.merge"},
    {"deploy", "icloud.and.arrow.up"},
};

}  // namespace

const std::vector<std::string>& shippedSymbols() {
    // Built on the first call; the language makes that initialisation thread-safe, and the list is
    // constant afterwards.
    static const std::vector<std::string> all = [] {
        std::vector<std::string> list;
        for (const auto& [name, sym] : barIcons) list.emplace_back(sym);
        // The kit's own buttons, the artifact sheet, the update pill, and the symbols the core
        // script's presets and items name directly.
        for (const char* s : {"circle", "xmark", "mic.fill", "arrow.up", "arrow.down", "arrow.down.circle",
                              "macwindow", "photo", "doc.richtext", "play.rectangle", "reply", "keyboard", "bell",
                              "globe", "sparkles", "play", "hammer", "list", "paperplane.fill", "arrow.branch",
                              "antenna", "person", "shippingbox", "stop",
                              // the plugins window
                              "magnifyingglass", "xmark.circle.fill", "square.grid.2x2",
                              // the activity panel and its switch
                              "activity", "sparkle", "moon.zzz", "person.2", "arrow.triangle.2.circlepath",
                              "exclamationmark.circle", "pause.circle", "stop.fill", "nosign",
                              "arrow.uturn.backward", "ellipsis", "questionmark", "questionmark.circle"})
            list.emplace_back(s);
        // Sorting serves both unique(), which drops only neighbouring duplicates, and the binary
        // search in isShipped(). Duplicates do occur: "photo" comes from the table and from the
        // list above.
        std::sort(list.begin(), list.end());
        list.erase(std::unique(list.begin(), list.end()), list.end());
        return list;
    }();
    return all;
}

bool isShipped(std::string_view symbolName) {
    const auto& all = shippedSymbols();
    // Compares as views, so no string is allocated, and in the same order as the sort.
    return std::binary_search(all.begin(), all.end(), symbolName,
                              [](const auto& a, const auto& b) { return std::string_view(a) < std::string_view(b); });
}

// The table is asked first, then the shipped list: "file" gives "doc", "doc" stays "doc", and
// "Doc" or an empty name gives "circle".
std::string symbol(std::string_view barIconName) {
    for (const auto& [name, sym] : barIcons)
        if (name == barIconName) return std::string(sym);
    if (isShipped(barIconName)) return std::string(barIconName);
    return "circle";
}

// Does not check that the symbol is shipped; pass it the result of symbol() to be sure of a file.
std::string iconName(std::string_view symbolName) { return "tarvish-" + std::string(symbolName) + "-symbolic"; }

}  // namespace tarvish::BarSymbols
