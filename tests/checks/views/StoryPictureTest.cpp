// The story pictures through their mode, run as a user would run the application: seven frames
// written into a folder that is made when missing or used when it is there, each 1600 × 1094;
// neighbouring frames differ only where the story changes them; a file that cannot be written
// fails the run while the other frames are still written.
#include <gtest/gtest.h>

#include <filesystem>

#include "../../TestSupport.hpp"
#include "../../gui/GuiSupport.hpp"
#include "../../gui/PictureMarks.hpp"
#include "../../gui/Png.hpp"
#include "platform/Shell.hpp"

using namespace tarvish;
using namespace tarvish::test;

namespace {

const std::vector<std::string> names = {"01-spot.png",   "02-tap.png", "03-ask.png",    "04-answer.png",
                                        "05-reply.png", "06-add.png", "07-welcome.png"};

ShellResult story(const std::string& folder, const std::string& home) {
    return Shell::runArgv({std::string(TARVISH_BUILD_DIR) + "/tarvish-app", "--render-story", folder}, home,
                          std::nullopt, {{"HOME", home}, {"TARVISH_DIR", home + "/.tarvish"}}, 120);
}

std::string wrote(const std::string& folder, const std::vector<std::string>& files) {
    std::string out;
    for (const auto& f : files) out += "wrote " + folder + "/" + f + "\n";
    return out;
}

struct Area {
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
    bool empty() const { return right < 0; }
};

std::ostream& operator<<(std::ostream& out, const Area& b) {
    return out << "(" << b.left << "," << b.top << ")-(" << b.right << "," << b.bottom << ")";
}

// The boxes around the pixels where two pictures differ, one per run of rows that differ
// (runs closer than `gap` rows are one).
std::vector<Area> differences(const Png& a, const Png& b, int gap = 8) {
    std::vector<Area> boxes;
    int lastRow = -1 << 20;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            if (a.at(x, y) == b.at(x, y)) continue;
            if (y - lastRow > gap) boxes.emplace_back();
            lastRow = y;
            Area& box = boxes.back();
            box.left = std::min(box.left, x);
            box.top = std::min(box.top, y);
            box.right = std::max(box.right, x);
            box.bottom = std::max(box.bottom, y);
        }
    return boxes;
}

int heightOf(const Area& b) { return b.bottom - b.top + 1; }
int widthOf(const Area& b) { return b.right - b.left + 1; }

// A 20-point pointer arrow with its shadow, at scale 2.
bool pointerSized(const Area& b) { return widthOf(b) <= 2 * 28 && heightOf(b) <= 2 * 28; }

}  // namespace

TEST(StoryPicture, WritesSevenFramesIntoAMissingOrExistingFolder) {
    TempDir home;
    const std::string folder = picturesFolder() + "/story/frames";
    std::filesystem::remove_all(picturesFolder() + "/story");
    for (const char* run : {"missing folder", "existing folder"}) {
        SCOPED_TRACE(run);
        auto r = story(folder, home.path());
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, wrote(folder, names));
        EXPECT_EQ(r.err.find("CRITICAL"), std::string::npos) << "no widget is used after GTK let it go:\n" << r.err;
        for (const auto& name : names) {
            Png png(folder + "/" + name);
            ASSERT_TRUE(png.ok()) << name;
            EXPECT_EQ(png.width(), 1600) << name;
            EXPECT_EQ(png.height(), 1094) << name;
        }
    }

    const auto frame = [&](int i) { return std::make_unique<Png>(folder + "/" + names[i]); };
    auto spot = frame(0), tap = frame(1), ask = frame(2), answer = frame(3), reply = frame(4), add = frame(5),
         welcome = frame(6);
    // The tap adds only the pointer to the spot, on the bar's Open (the bar's lowest band).
    auto changed = differences(*spot, *tap);
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_TRUE(pointerSized(changed[0])) << changed[0];
    EXPECT_GT(changed[0].top, 2 * 480) << changed[0];
    // The reply adds the pointer on Grok's Reply, above the input line, which changes too.
    changed = differences(*answer, *reply);
    ASSERT_EQ(changed.size(), 2u);
    EXPECT_TRUE(pointerSized(changed[0])) << changed[0];
    EXPECT_LE(heightOf(changed[1]), 2 * 30) << changed[1];
    EXPECT_LT(changed[1].top - changed[0].bottom, 2 * 120) << changed[0] << changed[1];
    // The add list opens over the chat from 300 points in, with the pointer on Gemini's row; in
    // the tab strip above, its switch is drawn open.
    changed = differences(*answer, *add);
    ASSERT_FALSE(changed.empty());
    for (const Area& b : changed)
        if (b.top >= 2 * 38) EXPECT_GE(b.left, 2 * 300 - 40) << b;  // its shadow reaches a little left
    // The asking frame and the answered one differ, and so do the answered one and the welcome.
    EXPECT_FALSE(differences(*ask, *answer).empty());
    EXPECT_FALSE(differences(*answer, *welcome).empty());
    // What the frames show where it must stand: the bar's Open under the chat before anyone is
    // asked, Grok's answer on the right once it came, the Add to chat list under its button, and
    // Gemini's answer after the welcome.
    const auto plain = near(Rgb::hex(0x202020), 0);
    expectMarks(*spot, {{"the bar's Open", {915, 995, 130, 45}, near(Rgb::hex(0xF2F2F2)), 0.7},
                        {"no answer yet", {860, 650, 700, 190}, plain, 0.9}}, names[0]);
    expectMarks(*answer, {{"Grok's answer", {860, 650, 700, 190}, near(Rgb::hex(0x333333)), 0.8}}, names[3]);
    expectMarks(*add, {{"the Add to chat list", {610, 95, 480, 430}, near(Rgb::hex(0x2A2A2A)), 0.8}}, names[5]);
    expectMarks(*welcome, {{"Gemini's answer", {540, 685, 1020, 160}, near(Rgb::hex(0x2E2450)), 0.8}}, names[6]);
}

TEST(StoryPicture, AFileInTheWayFailsTheRunAndTheOtherFramesAreWritten) {
    TempDir home;
    TempDir out;
    const std::string folder = out / "story";
    std::filesystem::create_directories(folder + "/03-ask.png");
    auto r = story(folder, home.path());
    EXPECT_EQ(r.status, 1);
    std::vector<std::string> written = names;
    written.erase(written.begin() + 2);
    EXPECT_EQ(r.out, wrote(folder, written));
    for (const auto& name : written) EXPECT_TRUE(Png(folder + "/" + name).ok()) << name;
    EXPECT_TRUE(std::filesystem::is_directory(folder + "/03-ask.png"));
}
