#include "platform/Desktop.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "../TestSupport.hpp"
#include "../support/DesktopRecorder.hpp"

using namespace tarvish;

namespace {
Status wait(std::function<void(Desktop::Done)> start) {
    std::optional<Status> got;
    start([&](Status s) { got = std::move(s); });
    MainQueue::runUntil([&] { return got.has_value(); }, 30);
    return got.value_or(TarvishError("no answer"));
}
}  // namespace

TEST(Desktop, OpensThroughTheUsersDefaultApplications) {
    auto& recorder = test::DesktopRecorder::shared();
    recorder.clear();
    test::TempDir dir;
    test::writeFile(dir / "notes.md", "# notes\n");
    EXPECT_TRUE(wait([](auto d) { Desktop::openUri("https://example.org/a?b=1", d); }).ok());
    EXPECT_TRUE(wait([&](auto d) { Desktop::openFile(dir / "notes.md", d); }).ok());
    EXPECT_TRUE(wait([&](auto d) { Desktop::openFileWith(dir / "notes.md", "tv-editor", d); }).ok());
    // No file manager on the bus here: the folder holding the file is opened instead.
    EXPECT_TRUE(wait([&](auto d) { Desktop::reveal(dir / "notes.md", d); }).ok());
    ASSERT_TRUE(recorder.waitFor(4));
    auto lines = recorder.lines();
    std::sort(lines.begin(), lines.end());
    // GIO hands local files to the application as paths.
    EXPECT_EQ(lines, (std::vector<std::string>{"browser https://example.org/a?b=1", "editor " + dir.path() + "/notes.md",
                                               "files " + dir.path(), "viewer " + dir.path() + "/notes.md"}));
}

TEST(Desktop, FailureToOpenIsReported) {
    test::DesktopRecorder::shared();
    Status noHandler = wait([](auto d) { Desktop::openUri("tarvish-nothing://x", d); });
    ASSERT_FALSE(noHandler.ok());
    EXPECT_EQ(noHandler.error().message, "Couldn't open tarvish-nothing://x.");
    EXPECT_FALSE(wait([](auto d) { Desktop::openFileWith("/tmp/x.md", "no-such-app", d); }).ok());
    EXPECT_EQ(Desktop::findApp("tv-editor"), "tv-editor.desktop");
    EXPECT_EQ(Desktop::findApp("no-such-app"), std::nullopt);
    EXPECT_EQ(Desktop::defaultAppFor("text/plain"), "tv-viewer.desktop");
}

TEST(Desktop, ProgramsAndScriptsAreRecognised) {
    test::TempDir dir;
    struct Row {
        const char* name;
        std::string file;
        std::string content;
        unsigned mode;
        bool program;
    } rows[] = {
        {"markdown", "a.md", "# hi\n", 0644, false},
        {"picture", "p.png", "\x89PNG\r\n\x1a\n", 0644, false},
        {"executable bit", "tool", "data", 0744, true},
        {"launcher", "app.desktop", "[Desktop Entry]\n", 0644, true},
        {"shell script by name", "run.SH", "echo hi\n", 0644, true},
        {"script by its first line", "notes.txt", "#!/bin/sh\nrm -rf ~\n", 0644, true},
        {"python", "x.py", "print(1)\n", 0644, true},
        {"elf", "blob", std::string("\x7f" "ELF\x02\x01\x01", 7) + std::string(64, '\0'), 0644, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        test::writeFile(dir / row.file, row.content);
        ::chmod((dir / row.file).c_str(), row.mode);
        EXPECT_EQ(Desktop::isProgramOrScript(dir / row.file), row.program);
    }
    EXPECT_FALSE(Desktop::isProgramOrScript(dir.path())) << "a folder opens in the file manager";
}
