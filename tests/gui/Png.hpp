#pragma once
// A PNG the display tests wrote, read back for its size and the colours of its pixels.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <set>
#include <string>

namespace tarvish::test {

struct Rgb {
    int r, g, b;
    bool operator==(const Rgb&) const = default;
    static Rgb hex(unsigned v) {
        return {static_cast<int>(v >> 16 & 0xFF), static_cast<int>(v >> 8 & 0xFF), static_cast<int>(v & 0xFF)};
    }
};

// A rectangle of a picture's pixels.
struct Box {
    int x, y, w, h;
    // The same part of a picture drawn `sx` and `sy` times as wide and high.
    Box scaled(double sx, double sy) const {
        return {int(x * sx + 0.5), int(y * sy + 0.5), int(w * sx + 0.5), int(h * sy + 0.5)};
    }
};
inline std::ostream& operator<<(std::ostream& out, const Box& b) {
    return out << b.w << "x" << b.h << " at " << b.x << "," << b.y;
}

// A colour test: within `tolerance` of `c` in each channel.
inline std::function<bool(const Rgb&)> near(Rgb c, int tolerance = 4) {
    return [c, tolerance](const Rgb& p) {
        return std::abs(p.r - c.r) <= tolerance && std::abs(p.g - c.g) <= tolerance && std::abs(p.b - c.b) <= tolerance;
    };
}

class Png {
public:
    explicit Png(const std::string& path) : pixbuf_(gdk_pixbuf_new_from_file(path.c_str(), nullptr)) {}
    ~Png() {
        if (pixbuf_) g_object_unref(pixbuf_);
    }
    Png(const Png&) = delete;
    Png& operator=(const Png&) = delete;

    bool ok() const { return pixbuf_ != nullptr; }
    int width() const { return pixbuf_ ? gdk_pixbuf_get_width(pixbuf_) : 0; }
    int height() const { return pixbuf_ ? gdk_pixbuf_get_height(pixbuf_) : 0; }
    // The pixel's colour; outside the picture no colour any picture has.
    Rgb at(int x, int y) const {
        if (x < 0 || y < 0 || x >= width() || y >= height()) return {-1, -1, -1};
        const guchar* p = gdk_pixbuf_get_pixels(pixbuf_) + y * gdk_pixbuf_get_rowstride(pixbuf_) +
                          x * gdk_pixbuf_get_n_channels(pixbuf_);
        return {p[0], p[1], p[2]};
    }
    // Pixels of exactly this colour in the whole picture.
    int count(Rgb c) const {
        int n = 0;
        for (int y = 0; y < height(); ++y) n += countInRow(y, c);
        return n;
    }
    // Pixels of exactly this colour in one row.
    int countInRow(int y, Rgb c) const {
        int n = 0;
        for (int x = 0; x < width(); ++x) n += at(x, y) == c;
        return n;
    }
    // Pixels in the box that pass the test (none outside the picture).
    int count(const Box& box, const std::function<bool(const Rgb&)>& test) const {
        int n = 0;
        for (int y = box.y; y < box.y + box.h; ++y)
            for (int x = box.x; x < box.x + box.w; ++x) n += x >= 0 && y >= 0 && x < width() && y < height() && test(at(x, y));
        return n;
    }
    // The part of the box's pixels that pass the test, 0 to 1.
    double share(const Box& box, const std::function<bool(const Rgb&)>& test) const {
        return box.w > 0 && box.h > 0 ? double(count(box, test)) / (double(box.w) * box.h) : 0;
    }
    // How many different colours a grid of samples `step` pixels apart finds.
    size_t sampledColours(int step) const {
        std::set<std::uint32_t> seen;
        for (int y = 0; y < height(); y += step)
            for (int x = 0; x < width(); x += step) {
                Rgb c = at(x, y);
                seen.insert(std::uint32_t(c.r) << 16 | std::uint32_t(c.g) << 8 | std::uint32_t(c.b));
            }
        return seen.size();
    }

private:
    GdkPixbuf* pixbuf_;
};

}  // namespace tarvish::test
