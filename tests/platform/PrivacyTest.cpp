// The privacy rule: looking into a path only inside an open session's project, and into a
// guarded place only inside a project opened as a tab; links are followed before judging.
#include "platform/Privacy.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "../TestSupport.hpp"
#include "platform/Paths.hpp"

using namespace tarvish;
using namespace tarvish::test;
namespace fs = std::filesystem;

namespace {

struct PrivacyWorld {
    TempDir root;
    std::string home = root / "home";
    std::string code = home + "/code/proj";
    std::string docs = home + "/Documents/docproj";
    std::string media = root / "media";
    std::string usb = media + "/usb/proj";
    Privacy::Places places;

    PrivacyWorld() {
        for (const auto& d : {code + "/src", docs, home + "/Documents/secret", usb, home + "/DocumentsOld"})
            fs::create_directories(d);
        writeFile(home + "/Documents/secret/key.txt", "k");
        writeFile(code + "/src/a.c", "a");
        fs::create_symlink(home + "/Documents/secret", code + "/link");
        fs::create_symlink(home + "/Documents", code + "/docs-link");
        // The home folder itself among the user folders (a switched-off XDG folder) guards nothing.
        places = Privacy::Places::forHome(home, {home + "/Documents", home});
        places.roots = {media};
    }
};

}  // namespace

TEST(Privacy, Table) {
    PrivacyWorld w;
    using L = std::vector<std::string>;
    struct Row {
        const char* name;
        std::string path;
        L sessions;
        L opened;
        bool allowed;
    } rows[] = {
        {"no sessions: everything refused", w.code + "/src/a.c", {}, {}, false},
        {"no sessions: outside home too", "/usr/share", {}, {}, false},
        {"inside an open project", w.code + "/src/a.c", {w.code}, {w.code}, true},
        {"the project folder itself", w.code, {w.code}, {w.code}, true},
        {"a missing file inside", w.code + "/src/none.c", {w.code}, {w.code}, true},
        {"outside every project", w.home + "/code/other", {w.code}, {w.code}, false},
        {"a sibling with the same prefix", w.code + "-old/x", {w.code}, {w.code}, false},
        {"climbing out with ..", w.code + "/src/../../../Documents/secret/key.txt", {w.code}, {w.code}, false},
        {"climbing inside with ..", w.code + "/src/../src/a.c", {w.code}, {w.code}, true},
        {"a link into Documents", w.code + "/link/key.txt", {w.code}, {w.code}, false},
        {"a link to Documents then ..", w.code + "/docs-link/../code/proj/src/a.c", {w.code}, {w.code}, true},
        {"outside-terminal project in Documents", w.docs + "/f", {w.docs}, {}, false},
        {"the same once opened as a tab", w.docs + "/f", {w.docs}, {w.docs}, true},
        {"DocumentsOld is not guarded", w.home + "/DocumentsOld/x", {w.home + "/DocumentsOld"}, {}, true},
        {"removable media: outside-terminal only", w.usb + "/f", {w.usb}, {}, false},
        {"removable media: a tab's project", w.usb + "/f", {w.usb}, {w.usb}, true},
        {"empty path", "", {w.code}, {w.code}, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Privacy::mayLook(row.path, row.sessions, row.opened, w.places), row.allowed);
    }
}

TEST(Privacy, GuardedPlaces) {
    PrivacyWorld w;
    struct Row {
        const char* name;
        std::string path;
        bool guarded;
    } rows[] = {
        {"Documents itself", w.home + "/Documents", true},
        {"below Documents", w.home + "/Documents/a/b", true},
        {"a sibling", w.home + "/DocumentsOld", false},
        {"the default names", w.home + "/Downloads/x.zip", true},
        {"a cloud folder", w.home + "/Dropbox/x", true},
        {"below a media root", w.media + "/usb", true},
        {"the media root itself", w.media, false},
        {"home itself", w.home, false},
        {"through a link", w.code + "/link", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Privacy::isGuarded(row.path, w.places), row.guarded);
    }
}

TEST(Privacy, StandardizeAndResolve) {
    struct Row {
        const char* in;
        const char* out;
    } rows[] = {{"/a/./b//c/", "/a/b/c"}, {"/a/b/../c", "/a/c"}, {"/../..", "/"}, {"a/../../b", "../b"}, {"", ""},
                {"/", "/"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.in);
        EXPECT_EQ(Privacy::standardize(row.in), row.out);
    }
    EXPECT_EQ(Privacy::standardize("~/x"), Privacy::standardize(Paths::home()) + "/x");

    PrivacyWorld w;
    EXPECT_EQ(Privacy::resolve(w.code + "/link/key.txt"), fs::canonical(w.home + "/Documents/secret/key.txt").string());
    EXPECT_EQ(Privacy::resolve(w.code + "/link/not-yet/there"),
              fs::canonical(w.home + "/Documents/secret").string() + "/not-yet/there")
        << "a missing tail keeps its resolved ancestor";
}

TEST(Privacy, HelperFolders) {
    struct Row {
        std::string path;
        bool helper;
    } rows[] = {
        {"/tmp/x", true},
        {"/tmp", true},
        {"/var/tmp/build", true},
        {"/home/u/app/.claude/worktrees/feature", true},
        {"/home/u/app/.claude/worktrees", false},
        {"/home/u/app", false},
        {"/srv/code/app", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path);
        EXPECT_EQ(Privacy::isHelperFolder(row.path), row.helper);
    }
    // A link to a temporary folder is a helper folder too.
    TempDir dir;
    std::string base = std::string(TARVISH_BUILD_DIR) + "/test-projects";
    fs::create_directories(base);
    std::string link = base + "/to-tmp-" + std::to_string(::getpid());
    fs::remove(link);
    fs::create_symlink(dir.path(), link);
    EXPECT_TRUE(Privacy::isHelperFolder(link));
    fs::remove(link);
}
