// Which files the artifact sheet may show.
#include "sessions/ArtifactSheet.hpp"

#include <gtest/gtest.h>

#include "SessionWorldTest.hpp"

using namespace tarvish;
using namespace tarvish::test;

using ArtifactSheetTest = SessionWorldTest;

namespace {
// What the table of open sessions lets the sheet look into.
ArtifactSheet::MayLook looksOf(const SessionTable& table) {
    // The callable keeps a reference to the table, not a copy: it answers from the sessions open
    // at the moment of the call, and the table has to outlive it.
    return [&table](const std::string& real) { return table.mayLook(real); };
}
}  // namespace

// The same page is asked about before and after its folder is opened as a session, so the change
// from refused to shown can only come from the session table. The first question therefore has to
// stay above the call to open.
TEST_F(ArtifactSheetTest, KindExistenceAndPlace) {
    ProjectDir dir;
    // The extension is in capitals on purpose: the first row expects this page to be shown, so
    // kinds are matched without regard to case.
    writeFile(dir / "out/page.HTML", "<p>");
    writeFile(dir / "notes.txt", "n");
    TempDir tmp;
    writeFile(tmp / "shot.png", "png");
    EXPECT_FALSE(ArtifactSheet::shows(dir / "out/page.HTML", looksOf(world->table))) << "no session: not looked into";
    open(dir.path());
    // The temporary row works out its own expectation: a file there counts as temporary only if
    // its path starts with /tmp/, so where temporary folders are made elsewhere the row expects a
    // refusal.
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
        EXPECT_EQ(ArtifactSheet::shows(row.path, looksOf(world->table)), row.shown);
    }
    // Dot-dot is resolved before the folder is judged: the first path comes to /tmp/b.png and
    // stays inside, the second comes to /etc/b.png although its text starts with /tmp/.
    EXPECT_TRUE(ArtifactSheet::isTemp("/tmp/a/../b.png"));
    EXPECT_FALSE(ArtifactSheet::isTemp("/tmp/../etc/b.png"));
}

// Each refused row passes a check on the path's text or its extension, and fails on where the path
// really leads or on what is there.
TEST_F(ArtifactSheetTest, SymbolicLinksCannotWidenWhatIsShown) {
    ProjectDir dir;
    ProjectDir outside;  // a folder no session works in
    ProjectDir sibling;
    writeFile(outside / "secret.png", "png");
    writeFile(dir / "page.html", "<p>");
    // Only "app" is opened further down. "app2" starts with the same letters, so comparing folders
    // as bare text prefixes, without the slash after the name, would show its picture.
    std::string app2 = sibling.make("app2");
    writeFile(app2 + "/shot.png", "png");
    ::symlink((outside / "secret.png").c_str(), (dir / "link.png").c_str());
    TempDir tmp;
    std::string tmpLink = tmp / "via-tmp.png";
    ::symlink((outside / "secret.png").c_str(), tmpLink.c_str());
    std::string appFolder = sibling.make("app");
    open(dir.path());
    open(appFolder);
    // The dot-dot row takes the last part of the outside folder's path and goes up one level from
    // the project, which reaches the secret picture when both folders share a parent.
    struct Row {
        const char* name;
        std::string path;
        bool shown;
    } rows[] = {
        {"a page of the project", dir / "page.html", true},
        {"a link in the project to a file outside", dir / "link.png", false},
        {"a link in a temporary folder to a file outside", tmpLink, false},
        {"dot-dot out of the project", dir.path() + "/../" + outside.path().substr(outside.path().rfind('/') + 1) +
                                          "/secret.png",
         false},
        {"a sibling folder whose name starts like a project", app2 + "/shot.png", false},
        {"a folder with a shown extension", dir.make("pics.png"), false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ArtifactSheet::shows(row.path, looksOf(world->table)), row.shown);
    }
    EXPECT_EQ(ArtifactSheet::loadUri(dir / "link.png"), "file://" + outside.path() + "/secret.png")
        << "the sheet loads the real file";
}

// Icon and title come from the address text alone: the extension picks the icon in either case,
// and the title is the last part of a local path. A web address gets the general icon and a fixed
// title.
TEST(ArtifactSheetLook, IconAndTitle) {
    struct Row {
        const char* viewer;
        const char* icon;
        const char* title;
    } rows[] = {
        {"/p/out/shot.PNG", "photo", "shot.PNG"},      {"/p/a.svg", "photo", "a.svg"},
        {"/p/doc.pdf", "doc.richtext", "doc.pdf"},    {"/p/clip.mov", "play.rectangle", "clip.mov"},
        {"/p/index.html", "macwindow", "index.html"}, {"https://claude.ai/chat", "macwindow", "Artifact"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.viewer);
        EXPECT_EQ(ArtifactSheet::icon(row.viewer), row.icon);
        EXPECT_EQ(ArtifactSheet::title(row.viewer), row.title);
    }
    // A web address is loaded unchanged, while a path that isn't absolute gives an empty string
    // instead of being completed from the working folder.
    EXPECT_EQ(ArtifactSheet::loadUri("https://claude.ai/x"), "https://claude.ai/x");
    EXPECT_EQ(ArtifactSheet::loadUri("relative/page.html"), "");
}

TEST(ArtifactSheetLook, WhichClickedLinksStayInTheSheet) {
    using D = ArtifactSheet::Decision;
    // A sub-domain needs the dot before the host: docs.claude.ai matches, whereas evilclaude.ai
    // merely ends in the same letters.
    struct Row {
        const char* name;
        bool clicked;
        const char* uri;
        const char* loaded;
        D decision;
    } rows[] = {
        {"not a click (redirect, script, new window)", false, "https://evil.example/", "file:///p/a.html", D::allow},
        {"a click without an address", true, "", "https://claude.ai/", D::allow},
        {"another scheme", true, "mailto:a@b.c", "file:///p/a.html", D::allow},
        {"a web link on a local page", true, "https://claude.ai/chat", "file:///p/a.html", D::openInBrowser},
        {"Claude's host on a secure page", true, "https://claude.ai/chat", "https://claude.ai/", D::allow},
        {"a sub-domain of Claude's host", true, "https://docs.claude.ai/x", "https://claude.ai/", D::allow},
        {"a look-alike host", true, "https://evilclaude.ai/", "https://claude.ai/", D::openInBrowser},
        {"sign-in pages", true, "https://accounts.google.com/o", "https://claude.ai/", D::allow},
        {"any other host", true, "https://example.com/", "https://claude.ai/", D::openInBrowser},
        {"a plain-http page keeps nothing", true, "https://claude.ai/", "http://localhost:3000/", D::openInBrowser},
        {"hosts compare case-sensitively", true, "https://CLAUDE.AI/", "https://claude.ai/", D::openInBrowser},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ArtifactSheet::decide(row.clicked, row.uri, row.loaded), row.decision);
    }
}
