#pragma once
// What makes a picture the picture it is, checked where it must be: an element's colour over a
// known part of the picture (a button's fill, a card's ground, a pane's first words), or a part
// that must stay empty. A blank pane, a missing card or a layout of the wrong shape fails one.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Png.hpp"

namespace tarvish::test {

struct Mark {
    std::string what;
    Box box;                                // pixels
    std::function<bool(const Rgb&)> test;   // the element's colour
    double least = 0;                       // at least this part of the box passes the test
    double most = 1;                        // and at most this part
};

// Each mark holds on the picture; a failure names the mark and the part found.
inline void expectMarks(const Png& png, const std::vector<Mark>& marks, const std::string& picture = "") {
    for (const auto& m : marks) {
        const double found = png.share(m.box, m.test);
        EXPECT_TRUE(found >= m.least && found <= m.most)
            << picture << ": " << m.what << " (" << m.box << "): " << found << " of the box, wanted " << m.least
            << " to " << m.most;
    }
}

}  // namespace tarvish::test
