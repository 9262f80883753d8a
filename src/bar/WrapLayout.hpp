#pragma once
// WrapLayout places children side by side and wraps them into further rows when the width runs
// out, each row at the leading edge or centred. Pure: the caller measures each child's natural
// size and applies the frames (WrapBox does both for GTK). A child measuring 0 by 0 is skipped;
// a child wider than the width gets a row of its own and sticks out (with `centred`, its x is
// negative). Any thread.
#include <cstddef>
#include <limits>
#include <vector>

namespace tarvish::WrapLayout {

struct Size {
    double width = 0;
    double height = 0;
    bool operator==(const Size&) const = default;
};

struct Frame {
    double x = 0, y = 0, width = 0, height = 0;
    bool placed = false;  // false for a skipped 0-by-0 child
    bool operator==(const Frame&) const = default;
};

struct Row {
    std::vector<std::size_t> items;  // positions in the child list
    double width = 0;
    double height = 0;
};

constexpr double unbounded = std::numeric_limits<double>::infinity();

// The rows for the width (unbounded: one row).
std::vector<Row> rows(const std::vector<Size>& children, double width, double spacing);
// The size the children need for a proposed width (unbounded: the widest row's width).
Size fit(const std::vector<Size>& children, double width, double spacing);
// Each child's frame within bounds of the width, starting at (0, 0); one frame per child.
std::vector<Frame> arrange(const std::vector<Size>& children, double width, double spacing, bool centred);

}  // namespace tarvish::WrapLayout
