/*
 * Breaks measured children into rows greedily, in list order, and turns the rows into a total size
 * or into frames. Both fit and arrange get their rows from the same function, so for equal width
 * and spacing the measured height matches the placed frames.
 */
#include "bar/WrapLayout.hpp"

#include <algorithm>

namespace tarvish::WrapLayout {

std::vector<Row> rows(const std::vector<Size>& children, double width, double spacing) {
    std::vector<Row> out;
    Row current;
    for (size_t i = 0; i < children.size(); ++i) {
        const Size& c = children[i];
        if (c.width == 0 && c.height == 0) continue;
        double candidate = current.items.empty() ? c.width : current.width + spacing + c.width;
        // The first child of a row is taken whatever its width, so no row is empty. With width 100
        // and spacing 10, children 40 and 50 fill a row exactly, and a following 30 would make 140
        // and starts the next one.
        if (candidate > width && !current.items.empty()) {
            out.push_back(std::move(current));
            current = Row{};
            candidate = c.width;
        }
        current.items.push_back(i);
        current.width = candidate;
        current.height = std::max(current.height, c.height);
    }
    if (!current.items.empty()) out.push_back(std::move(current));
    return out;
}

Size fit(const std::vector<Size>& children, double width, double spacing) {
    auto found = rows(children, width, spacing);
    Size size;
    if (width != unbounded) size.width = width;
    for (size_t r = 0; r < found.size(); ++r) {
        if (width == unbounded) size.width = std::max(size.width, found[r].width);
        // Spacing goes between rows, not after the last: heights 20 and 30 with spacing 8 give 58.
        size.height += found[r].height + (r ? spacing : 0);
    }
    return size;
}

std::vector<Frame> arrange(const std::vector<Size>& children, double width, double spacing, bool centred) {
    std::vector<Frame> frames(children.size());
    double y = 0;
    for (const Row& row : rows(children, width, spacing)) {
        double x = centred ? (width - row.width) / 2 : 0;
        for (size_t i : row.items) {
            const Size& c = children[i];
            frames[i] = Frame{x, y + (row.height - c.height) / 2, c.width, c.height, true};
            x += c.width + spacing;
        }
        y += row.height + spacing;
    }
    return frames;
}

}  // namespace tarvish::WrapLayout
