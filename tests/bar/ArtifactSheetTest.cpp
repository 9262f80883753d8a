// Which files the artifact sheet may show.
#include "bar/ArtifactSheet.hpp"

#include <gtest/gtest.h>

#include "../app/CentralHarness.hpp"

using namespace tarvish;
using namespace tarvish::test;

using ArtifactSheetTest = CentralTest;

TEST_F(ArtifactSheetTest, KindExistenceAndPlace) {
    ProjectDir dir;
    writeFile(dir / "out/page.HTML", "<p>");
    writeFile(dir / "notes.txt", "n");
    TempDir tmp;
    writeFile(tmp / "shot.png", "png");
    EXPECT_FALSE(ArtifactSheet::shows(dir / "out/page.HTML", *app)) << "no session: not looked into";
    open(dir.path());
    struct Row {
        const char* name;
        std::string path;
        bool shown;
    } rows[] = {
        {"a page in the project", dir / "out/page.HTML", true},
        {"not a shown kind", dir / "notes.txt", false},
        {"missing", dir / "out/none.png", false},
        {"temporary", tmp / "shot.png", tmp.path().rfind("/tmp/", 0) == 0},
        {"elsewhere", "/usr/share/pixmaps/debian-logo.png", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ArtifactSheet::shows(row.path, *app), row.shown);
    }
    EXPECT_TRUE(ArtifactSheet::isTemp("/tmp/a/../b.png"));
    EXPECT_FALSE(ArtifactSheet::isTemp("/tmp/../etc/b.png"));
}
