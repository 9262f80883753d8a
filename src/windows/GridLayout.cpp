/*
 * Works out the grid from plain values, with no state between calls. members() picks the tabs,
 * rows() splits a number of panes into rows by testing paneWidth() against minimumPaneWidth, and
 * isWaiting() judges one session. selfCheck() runs all three on fixed cases, so a changed rule or
 * size needs its cases changed too.
 */
#include "windows/GridLayout.hpp"

#include <algorithm>
#include <set>

namespace tarvish::GridLayout {
namespace {

constexpr int mostColumns = 3;

std::string numbers(const std::vector<int>& list) {
    std::string out = "[";
    for (std::size_t i = 0; i < list.size(); ++i) out += (i ? ", " : "") + std::to_string(list[i]);
    return out + "]";
}

std::string quoted(const std::vector<std::string>& list) {
    std::string out = "[";
    for (std::size_t i = 0; i < list.size(); ++i) out += (i ? ", \"" : "\"") + list[i] + "\"";
    return out + "]";
}

}  // namespace

// Ranks first, cuts to the limit, then walks the tabs again to restore their order. With tabs a to
// f, recent e, a, f, c, b and a limit of 4, the ranking is e, a, f, c, b, d, the cut leaves e, a,
// f, c, and the result is a, c, e, f. Closed tabs in the recent list and repeated ids drop out.
std::vector<std::string> members(const std::vector<std::string>& tabs, const std::vector<std::string>& recent,
                                 std::size_t limit) {
    const std::set<std::string> open(tabs.begin(), tabs.end());
    std::vector<std::string> ranking;
    std::set<std::string> ranked;
    for (const auto& id : recent)
        if (open.count(id) && ranked.insert(id).second) ranking.push_back(id);
    for (const auto& id : tabs)
        if (ranked.insert(id).second) ranking.push_back(id);
    if (ranking.size() > limit) ranking.resize(limit);
    const std::set<std::string> chosen(ranking.begin(), ranking.end());
    std::vector<std::string> out;
    std::set<std::string> taken;
    for (const auto& id : tabs)
        if (chosen.count(id) && taken.insert(id).second) out.push_back(id);
    return out;
}

std::vector<int> rows(int count, double width) {
    if (count <= 0) return {};
    // Four panes go 2 × 2, never 3 + 1.
    int columns = count == 4 ? 2 : std::min(count, mostColumns);
    // At 1823 pixels three panes would get (1823 - 24) / 3 = 599.67 each, so two columns are tried
    // and fit at 902.5. A single column is the last resort and may be narrower than the minimum.
    if (columns >= 2 && paneWidth(columns, width) < minimumPaneWidth)
        columns = columns == 3 && paneWidth(2, width) >= minimumPaneWidth ? 2 : 1;
    std::vector<int> out;
    for (int left = count; left > 0; left -= columns) out.push_back(std::min(columns, left));
    return out;
}

// `asking` decides alone, even with no takeover; a kind outside the list, such as "suggestion",
// does not wait.
bool isWaiting(const std::optional<std::string>& takeoverKind, bool asking) {
    if (asking) return true;
    if (!takeoverKind) return false;
    const auto& k = *takeoverKind;
    return k == "answer" || k == "permission" || k == "env" || k == "denied";
}

std::vector<std::string> selfCheck() {
    std::vector<std::string> broken;
    // Two columns need 1218 pixels, three 1824.
    struct RowCase {
        const char* name;
        int panes;
        double width;
        std::vector<int> want;
    };
    const RowCase cases[] = {
        {"1 pane", 1, 800, {1}},
        {"2 side by side", 2, 1218, {2}},
        {"2 stacked when narrow", 2, 1217, {1, 1}},
        {"3 columns", 3, 1824, {3}},
        {"3 on a smaller window", 3, 1823, {2, 1}},
        {"3 stacked", 3, 1000, {1, 1, 1}},
        {"4 as 2x2", 4, 1920, {2, 2}},
        {"4 stacked", 4, 1217, {1, 1, 1, 1}},
        {"none", 0, 1920, {}},
    };
    for (const auto& c : cases) {
        auto got = rows(c.panes, c.width);
        if (got != c.want) broken.push_back(std::string(c.name) + ": got " + numbers(got) + ", want " + numbers(c.want));
    }
    auto many = members({"a", "b", "c", "d", "e", "f"}, {"e", "a", "f", "c", "b"}, 4);
    if (many != std::vector<std::string>{"a", "c", "e", "f"}) broken.push_back("members: got " + quoted(many));
    auto few = members({"a", "b", "c"}, {"c", "gone"}, 4);
    if (few != std::vector<std::string>{"a", "b", "c"}) broken.push_back("members (few): got " + quoted(few));
    if (!isWaiting("permission", false)) broken.push_back("waiting");
    if (isWaiting("suggestion", false) || isWaiting(std::nullopt, false)) broken.push_back("not waiting");
    return broken;
}

}  // namespace tarvish::GridLayout
