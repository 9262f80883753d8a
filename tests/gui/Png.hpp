#pragma once
// A PNG the display tests wrote, read back for its size and the colours of its pixels.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdint>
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
