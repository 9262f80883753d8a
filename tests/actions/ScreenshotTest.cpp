// Screenshots without a desktop portal (no session bus here): gnome-screenshot's area
// selection, stood in for by a program on PATH that saves a picture or, like a cancelled
// selection, nothing.
#include "actions/Screenshot.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <regex>

#include "../support/TestPictures.hpp"
#include "ActionsHarness.hpp"
#include "platform/Paths.hpp"

using namespace tarvish;
using namespace tarvish::test;

namespace {

class ScreenshotTest : public ActionsFixture {
protected:
    void SetUp() override {
        ActionsFixture::SetUp();
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
        ::unsetenv("DISPLAY");
        oldPath = std::getenv("PATH");
        writeFile(tools / "picture.png", picture);
    }
    void TearDown() override {
        ::setenv("PATH", oldPath.c_str(), 1);
        ActionsFixture::TearDown();
    }
    // A gnome-screenshot that records its arguments and saves the picture (or nothing).
    void fakeTool(bool saves) {
        std::string script = "#!/bin/sh\necho \"$*\" > '" + tools / "args" + "'\n";
        if (saves) script += "while [ $# -gt 0 ]; do [ \"$1\" = -f ] && cp '" + tools / "picture.png" + "' \"$2\"; shift; done\n";
        writeFile(tools / "bin/gnome-screenshot", script);
        ::chmod((tools / "bin/gnome-screenshot").c_str(), 0755);
        ::setenv("PATH", (tools / "bin:" + oldPath).c_str(), 1);
    }
    Result<std::optional<std::string>> capture() {
        std::optional<Result<std::optional<std::string>>> got;
        Screenshot::capture([&](Result<std::optional<std::string>> r) { got = std::move(r); });
        MainQueue::runUntil([&] { return got.has_value(); }, 10);
        return got.value_or(TarvishError("no answer"));
    }

    TempDir tools;
    std::string oldPath;
    std::string picture = makePicture(0x3366CC, "png");
};

}  // namespace

TEST_F(ScreenshotTest, AreaSelectionIsSavedInTheScreenshotsFolder) {
    fakeTool(true);
    auto shot = capture();
    ASSERT_TRUE(shot.ok()) << shot.error().message;
    ASSERT_TRUE(*shot);
    EXPECT_TRUE(std::regex_match(**shot, std::regex(Paths::shots() + "/shot-\\d{8}-\\d{6}(-\\d+)?\\.png")));
    EXPECT_EQ(readFile(**shot), picture);
    EXPECT_EQ(readFile(tools / "args"), "-a -f " + **shot + "\n");
}

TEST_F(ScreenshotTest, ACancelledSelectionGivesNothing) {
    fakeTool(true);
    ASSERT_TRUE(capture().ok());
    // Cancelled within the same second as the capture before: that one's file is not taken.
    fakeTool(false);
    auto shot = capture();
    ASSERT_TRUE(shot.ok());
    EXPECT_EQ(*shot, std::nullopt);
}

TEST_F(ScreenshotTest, WithoutAnyToolTheUserIsTold) {
    ::setenv("PATH", "/nonexistent", 1);
    auto shot = capture();
    ASSERT_FALSE(shot.ok());
    EXPECT_EQ(shot.error().message, "Tarvish can't take screenshots here: install xdg-desktop-portal or gnome-screenshot.");
}

TEST_F(ScreenshotTest, AttachingPastesThePictureForClaudeElseTypesThePath) {
    std::string path = tools / "picture.png";
    Screenshot::attach(path, *ui, true);
    EXPECT_EQ(clipboardPng, picture);
    EXPECT_EQ(terminal().sent, "\x16");

    terminal().sent.clear();
    Screenshot::attach(path, *ui, false);
    EXPECT_EQ(terminal().sent, path + " ");

    // No clipboard (no display): the path, so the picture is not lost.
    terminal().sent.clear();
    Clipboard::install({});
    Screenshot::attach(path, *ui, true);
    EXPECT_EQ(terminal().sent, path + " ");
}

TEST_F(ScreenshotTest, TheScreenshotActionAttachesAndSaysSo) {
    fakeTool(true);
    setClaudeActive(true);
    EXPECT_TRUE(run(JSONValue::object({{"type", "screenshot"}})).ok());
    ASSERT_TRUE(MainQueue::runUntil([&] { return ui->toastText.get().has_value(); }, 10));
    EXPECT_EQ(ui->toastText.get(), "Screenshot attached");
    EXPECT_EQ(terminal().sent, "\x16");
    EXPECT_EQ(clipboardPng, picture);
    EXPECT_EQ(scriptCalls("usageRecord").size(), 1u);
}
