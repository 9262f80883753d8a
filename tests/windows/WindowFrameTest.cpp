// The main window's remembered frame and the size a new window opens at.
#include "windows/WindowFrame.hpp"

#include <gtest/gtest.h>

#include "../TestSupport.hpp"
#include "platform/Defaults.hpp"

using namespace tarvish;

// WindowFrame::initial turns a stored frame and the screen size into the opening size, while save
// and load carry a frame through the settings.
TEST(WindowFrame, RestoresOnlyALargeEnoughFrame) {
    const std::pair<int, int> screen{2000, 1000};
    struct Row {
        const char* name;
        std::optional<WindowFrame> stored;
        WindowFrame expected;
    };
    // A frame needs at least 700 by 450; otherwise 85% of the screen is used, here 1700 by 850.
    // The maximised flag survives even when its size is rejected.
    const Row rows[] = {
        {"none", std::nullopt, {1700, 850}},
        {"too narrow", WindowFrame{699, 800}, {1700, 850}},
        {"too short", WindowFrame{800, 449}, {1700, 850}},
        {"just enough", WindowFrame{700, 450}, {700, 450}},
        {"maximised small", WindowFrame{300, 200, true}, {1700, 850, true}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(WindowFrame::initial(row.stored, screen), row.expected);
    }
    // With neither a frame nor a screen, a fixed size is used.
    EXPECT_EQ(WindowFrame::initial(std::nullopt, std::nullopt), (WindowFrame{1100, 720}));
}

TEST(WindowFrame, RoundTripsThroughTheSettings) {
    test::TempDir dir;
    Defaults defaults(dir / "defaults.json");
    EXPECT_FALSE(WindowFrame::load(defaults));
    WindowFrame f{1234, 777, true, false};
    f.save(defaults);
    // A second Defaults reads the same file, so the frame must have reached the disk.
    EXPECT_EQ(WindowFrame::load(Defaults(dir / "defaults.json")), f);
    // A value that is no frame loads as none.
    defaults.set("window.TarvishMain", JSONValue("garbage"));
    EXPECT_FALSE(WindowFrame::load(defaults));
}
