// The drawn phone: the same picture every time at its own 300 × 610 size, its card's buttons
// sharing the card's width, and its parts in their colours where the layout puts them. The
// picture is drawn into an image with no window; the pairing window shows the widget.
#include "phone/views/PhoneMockup.hpp"

#include <gtest/gtest.h>

#include <cstring>

#include "../../gui/GuiSupport.hpp"

using namespace tarvish;
using namespace tarvish::test;

namespace {

struct Pixel {
    int r, g, b, a;
};

// One pixel of an ARGB32 image, its colour taken out of the premultiplied form.
Pixel at(const Cairo::RefPtr<Cairo::ImageSurface>& image, double x, double y) {
    const int px = static_cast<int>(x), py = static_cast<int>(y);
    std::uint32_t v;
    std::memcpy(&v, image->get_data() + py * image->get_stride() + px * 4, 4);
    const int a = v >> 24 & 0xFF;
    auto un = [a](int c) { return a ? (c * 255 + a / 2) / a : 0; };
    return {un(v >> 16 & 0xFF), un(v >> 8 & 0xFF), un(v & 0xFF), a};
}

bool near(Pixel p, unsigned hex, int within = 3) {
    const int r = hex >> 16 & 0xFF, g = hex >> 8 & 0xFF, b = hex & 0xFF;
    return p.a == 255 && std::abs(p.r - r) <= within && std::abs(p.g - g) <= within && std::abs(p.b - b) <= within;
}

std::string bytes(const Cairo::RefPtr<Cairo::ImageSurface>& image) {
    return std::string(reinterpret_cast<const char*>(image->get_data()),
                       static_cast<size_t>(image->get_stride()) * image->get_height());
}

}  // namespace

TEST(PhoneMockup, DrawnTwiceGivesTheSameImageAtItsOwnSize) {
    auto first = PhoneMockup::image();
    auto second = PhoneMockup::image();
    EXPECT_EQ(first->get_width(), 300);
    EXPECT_EQ(first->get_height(), 610);
    EXPECT_EQ(bytes(first), bytes(second));
    auto doubled = PhoneMockup::image(2);
    EXPECT_EQ(doubled->get_width(), 600);
    EXPECT_EQ(doubled->get_height(), 1220);
}

TEST(PhoneMockup, ShipItTakesTheWidthCancelLeaves) {
    const auto l = PhoneMockup::layout();
    EXPECT_DOUBLE_EQ(l.card.x, 22);
    EXPECT_DOUBLE_EQ(l.card.width, 256);
    EXPECT_DOUBLE_EQ(l.card.bottom(), 610 - 44);
    EXPECT_DOUBLE_EQ(l.content.width, 256 - 2 * 14);
    EXPECT_DOUBLE_EQ(l.cancel.width, 84);
    EXPECT_DOUBLE_EQ(l.cancel.height, 42);
    EXPECT_DOUBLE_EQ(l.ship.x, l.cancel.right() + 8);
    EXPECT_DOUBLE_EQ(l.ship.right(), l.content.right());
    EXPECT_DOUBLE_EQ(l.ship.height, 42);
    EXPECT_DOUBLE_EQ(l.ship.bottom(), l.content.bottom());
    // The lock screen's rows stand in order, the card's rows inside the card.
    EXPECT_DOUBLE_EQ(l.island.y, 20);
    EXPECT_DOUBLE_EQ(l.island.x, (300 - 96) / 2.0);
    EXPECT_DOUBLE_EQ(l.date.y, 48 + 20);
    EXPECT_LE(l.time.bottom(), l.card.y);
    for (const auto& part : {l.dot, l.project, l.question, l.command, l.cancel, l.ship}) {
        EXPECT_GE(part.x, l.content.x);
        EXPECT_LE(part.right(), l.content.right() + 0.01);
        EXPECT_GE(part.y, l.content.y);
        EXPECT_LE(part.bottom(), l.content.bottom() + 0.01);
    }
    EXPECT_LT(l.question.bottom(), l.command.y);
}

TEST(PhoneMockup, PartsInTheirColours) {
    const auto image = PhoneMockup::image();
    const auto l = PhoneMockup::layout();
    struct Row {
        const char* part;
        double x, y;
        unsigned colour;
    };
    const Row rows[] = {
        {"the case between its edge and the screen", 150, 4, 0x000000},
        {"the screen's top, above the island", 150, 13, 0x1B2550},
        {"the screen's middle", 150, 305, 0x3B2A6E},
        {"the camera island", 150, 34, 0x000000},
        {"the project dot", l.dot.x + 4.5, l.dot.y + 4.5, 0x4F7BFF},
        {"Ship it's back beside its label", l.ship.x + 8, l.ship.y + 21, 0xF2F2F2},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.part);
        const Pixel p = at(image, r.x, r.y);
        EXPECT_TRUE(near(p, r.colour, 4)) << p.r << "," << p.g << "," << p.b << "," << p.a;
    }
    // Outside the rounded case nothing is drawn.
    EXPECT_EQ(at(image, 1, 1).a, 0);
    EXPECT_EQ(at(image, 298, 608).a, 0);
    // The clock's digits: near-white pixels inside its box.
    int white = 0;
    for (double y = l.time.y; y < l.time.bottom(); ++y)
        for (double x = l.time.x; x < l.time.right(); ++x) white += at(image, x, y).r > 230;
    EXPECT_GT(white, 800);
    // Ship it's dark label is there.
    int dark = 0;
    for (double y = l.ship.y; y < l.ship.bottom(); ++y)
        for (double x = l.ship.x; x < l.ship.right(); ++x) dark += at(image, x, y).r < 60;
    EXPECT_GT(dark, 60);
}

TEST(PhoneMockup, WidgetAsksForThePhonesSize) {
    ensureGtk();
    PhoneMockup mockup;
    int minimum = 0, natural = 0, b1 = 0, b2 = 0;
    mockup.measure(Gtk::Orientation::HORIZONTAL, -1, minimum, natural, b1, b2);
    EXPECT_EQ(natural, 300);
    mockup.measure(Gtk::Orientation::VERTICAL, 300, minimum, natural, b1, b2);
    EXPECT_EQ(natural, 610);
}
