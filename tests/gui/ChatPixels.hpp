#pragma once
// What the chat over the terminal looks like in a picture of a window, pixel by pixel: the
// user's blue bubbles, a prompt highlight's left bar, a code block's box and the rules of Claude
// Code's input box. Display tests count these to tell what a picture shows.
#include <functional>

#include "Png.hpp"

namespace tarvish::test::ChatPixels {

// The user's bubble: its blue to violet gradient.
inline bool userBubble(const Rgb& c) { return c.b > 200 && c.r < 110 && c.g < 120; }
// A prompt highlight's left bar: light blue at 55 % over the terminal's dark rows.
inline bool highlightBar(const Rgb& c) {
    return c.b > 140 && c.b < 180 && c.r > 60 && c.r < 95 && c.g > 85 && c.g < 115;
}
// The white words of a message, on the user's bubble.
inline bool bubbleWords(const Rgb& c) { return c.r > 200 && c.g > 200 && c.b > 200; }
// Pixels of a message's words: white, with the bubble's blue within a few pixels left and right
// of them on the same row (so that white text of the terminal does not count).
inline int wordsInBubbles(const Png& png) {
    constexpr int reach = 12;
    int n = 0;
    for (int y = 0; y < png.height(); ++y)
        for (int x = reach; x + reach < png.width(); ++x) {
            if (!bubbleWords(png.at(x, y))) continue;
            bool left = false, right = false;
            for (int d = 1; d <= reach && !(left && right); ++d) {
                left = left || userBubble(png.at(x - d, y));
                right = right || userBubble(png.at(x + d, y));
            }
            n += left && right;
        }
    return n;
}
// A code block's box in a reply.
inline bool codeBox(const Rgb& c) { return c == Rgb::hex(0x2A2A2A); }

// Pixels that pass the test, in the columns left of `width`.
inline int count(const Png& png, const std::function<bool(const Rgb&)>& test, int width = 1 << 20) {
    int n = 0;
    for (int y = 0; y < png.height(); ++y)
        for (int x = 0; x < std::min(width, png.width()); ++x) n += test(png.at(x, y));
    return n;
}

// The lowest row holding a pixel that passes the test; -1 when none does.
inline int lowest(const Png& png, const std::function<bool(const Rgb&)>& test) {
    for (int y = png.height() - 1; y >= 0; --y)
        for (int x = 0; x < png.width(); ++x)
            if (test(png.at(x, y))) return y;
    return -1;
}

// Rows drawn as a long grey line (Claude Code's rules, at least `length` pixels of the same
// grey), top to bottom; a rule a few pixels thick counts once.
inline std::vector<int> ruleRows(const Png& png, int length) {
    std::vector<int> rows;
    for (int y = 0; y < png.height(); ++y) {
        int run = 0, best = 0;
        Rgb last{-1, -1, -1};
        for (int x = 0; x < png.width(); ++x) {
            const Rgb c = png.at(x, y);
            const bool grey = c.r > 60 && c.r == c.g && c.g == c.b;
            run = grey && c == last ? run + 1 : grey ? 1 : 0;
            last = c;
            best = std::max(best, run);
        }
        if (best >= length && (rows.empty() || rows.back() < y - 3)) rows.push_back(y);
    }
    return rows;
}

}  // namespace tarvish::test::ChatPixels
