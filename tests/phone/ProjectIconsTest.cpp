// Project icons: which file is the icon, the walk's limits, files that are not plain images, and
// the answer that comes from a worker and is then remembered.
#include <gtest/gtest.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "../TestSupport.hpp"
#include "phone/ProjectIcons.hpp"
#include "platform/MainQueue.hpp"

namespace tarvish::test {
namespace {

// A PNG of the size, one colour, padded with a text chunk-free tail to reach `bytes` when given.
std::string png(int width, int height) {
    // The image is made without an alpha channel, so the alpha that sizeOf expects has to come
    // from ProjectIcons::encode.
    GdkPixbuf* image = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
    gdk_pixbuf_fill(image, 0x3366ccff);
    gchar* data = nullptr;
    gsize length = 0;
    // The first nullptr declines the error and the second ends the list of options. The buffer
    // belongs to the caller, hence the copy and the g_free.
    gdk_pixbuf_save_to_buffer(image, &data, &length, "png", nullptr, nullptr);
    std::string out(data, length);
    g_free(data);
    g_object_unref(image);
    return out;
}

// Bytes of exactly `size`: a real PNG followed by padding (the walk looks only at sizes).
std::string sized(std::size_t size) {
    std::string out = png(4, 4);
    // Resizing also cuts: a size of 10 keeps just the first ten bytes of the PNG, and 0 gives an
    // empty file. Such files suit find(), but they can't be decoded.
    out.resize(size, '\0');
    return out;
}

TEST(ProjectIcons, Scores) {
    struct Row {
        const char* name;
        const char* path;
        std::optional<int> want;
    };
    // A lower score is better and nullopt means the file is no candidate. Case is ignored, and the
    // ending matters as well as the name: favicon.svg scores 3, favicon.ico 4 and favicon.gif
    // nothing. A size suffix moves icon.png from 2 to 5 as icon-192.png.
    const std::vector<Row> rows = {
        {"AppIcon-60.png", "/p/Assets.xcassets/AppIcon.appiconset/AppIcon-60.png", 0},
        {"apple-touch-icon.png", "/p/public/apple-touch-icon.png", 1},
        {"icon.png", "/p/icon.png", 2},
        {"ICON.PNG", "/p/ICON.PNG", 2},
        {"icon.svg", "/p/icon.svg", 2},
        {"app-icon.png", "/p/app-icon.png", 2},
        {"favicon-32.png", "/p/favicon-32.png", 3},
        {"favicon.svg", "/p/favicon.svg", 3},
        {"favicon.ico", "/p/favicon.ico", 4},
        {"logo.svg", "/p/logo.svg", 5},
        {"icon-192.png", "/p/icon-192.png", 5},
        {"logo.jpg", "/p/logo.jpg", std::nullopt},
        {"favicon.gif", "/p/favicon.gif", std::nullopt},
        {"readme.md", "/p/readme.md", std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ProjectIcons::score(row.name, row.path), row.want);
    }
}

TEST(ProjectIcons, TheWalk) {
    struct Row {
        const char* name;
        std::vector<std::pair<std::string, std::size_t>> files;  // relative path, size
        std::optional<std::string> want;
    };
    // Score decides before size, so the 50-byte app icon beats the 100-byte icon.png, and its
    // folder must be what qualifies it, as i.png is no icon name. Size breaks a tie in score, then
    // the order of the walk. The file counts as a level: 1/2/3/4/icon.png is five deep.
    const std::vector<Row> rows = {
        {"icon.png beats a favicon.ico deeper", {{"icon.png", 100}, {"web/favicon.ico", 100}}, "icon.png"},
        {"an app icon set wins",
         {{"icon.png", 100}, {"web/favicon.ico", 100}, {"A.xcassets/AppIcon.appiconset/i.png", 50}},
         "A.xcassets/AppIcon.appiconset/i.png"},
        {"the larger of two equal scores", {{"a/icon.png", 10000}, {"b/icon.png", 20000}}, "b/icon.png"},
        {"equal sizes: the first met", {{"a/icon.png", 10000}, {"b/icon.png", 10000}}, "a/icon.png"},
        {"2,000,001 bytes and an empty one are ignored", {{"a/icon.png", 2000001}, {"b/icon.png", 0}}, std::nullopt},
        {"2,000,000 bytes are taken", {{"a/icon.png", 2000000}}, "a/icon.png"},
        {"dependency and build folders are never entered",
         {{"node_modules/x/icon.png", 10}, {"build/icon.png", 10}, {".git/icon.png", 10}, {"a/vendor/icon.png", 10}},
         std::nullopt},
        {"hidden entries are skipped", {{".hidden/icon.png", 10}, {".icon.png", 10}}, std::nullopt},
        {"five levels deep is found", {{"1/2/3/4/icon.png", 10}}, "1/2/3/4/icon.png"},
        {"six levels deep is not", {{"1/2/3/4/5/icon.png", 10}}, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A new folder for each row keeps one row's files from becoming candidates in the next.
        TempDir dir;
        for (const auto& [path, size] : row.files) writeFile(dir / path, sized(size));
        auto found = ProjectIcons::find(dir.path());
        EXPECT_EQ(found, row.want ? std::optional<std::string>(dir / *row.want) : std::nullopt);
    }
}

// More than 4,000 entries: the best among the first 4,000 the walk meets.
TEST(ProjectIcons, AWalkStopsAfterFourThousandEntries) {
    TempDir dir;
    writeFile(dir / "a/logo.png", sized(10));
    // These empty files are no candidates but use up the limit. The result depends on the walk
    // taking a, then b, then c: if c came before the limit, its icon.png with score 2 would beat
    // the logo with score 5.
    for (int i = 0; i < 5000; ++i) writeFile(dir / ("b/f" + std::to_string(10000 + i)), "");
    writeFile(dir / "c/icon.png", sized(10));  // better, but past the limit
    EXPECT_EQ(ProjectIcons::find(dir.path()), std::optional<std::string>(dir / "a/logo.png"));
}

// Links are neither followed nor candidates; a FIFO is no candidate; a loop of links ends.
TEST(ProjectIcons, LinksFifosAndLoops) {
    // The link targets lie in a folder of their own, so finding that icon would mean the walk had
    // left the project.
    TempDir dir, outside;
    writeFile(outside / "icon.png", png(8, 8));
    ::symlink((outside / "icon.png").c_str(), (dir / "icon.png").c_str());
    ::symlink(outside.path().c_str(), (dir / "elsewhere").c_str());
    ::mkdir((dir / "loop").c_str(), 0700);
    ::symlink((dir / "loop").c_str(), (dir / "loop/again").c_str());
    ::mkfifo((dir / "apple-touch-icon.png").c_str(), 0600);
    // By name alone the FIFO would score 1 and the linked icon.png 2.
    EXPECT_EQ(ProjectIcons::find(dir.path()), std::nullopt);
    // A plain logo.png scores only 5, so its win shows that the better names above are really out
    // of the running and did not merely stop the walk.
    writeFile(dir / "logo.png", png(8, 8));
    EXPECT_EQ(ProjectIcons::find(dir.path()), std::optional<std::string>(dir / "logo.png"));
}

std::pair<int, int> sizeOf(const std::string& base64) {
    gsize length = 0;
    guchar* bytes = g_base64_decode(base64.c_str(), &length);
    // The loader accepts only PNG, so data in another format ends as {-1, -1} and fails the
    // caller's comparison.
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    gdk_pixbuf_loader_write(loader, bytes, length, nullptr);
    // Closing tells the loader that the data is complete, so it has to come before the image is
    // read.
    gdk_pixbuf_loader_close(loader, nullptr);
    // The image belongs to the loader: it is not released here, and it must be read before the
    // loader is.
    GdkPixbuf* image = gdk_pixbuf_loader_get_pixbuf(loader);
    std::pair<int, int> out{-1, -1};
    if (image) {
        out = {gdk_pixbuf_get_width(image), gdk_pixbuf_get_height(image)};
        EXPECT_TRUE(gdk_pixbuf_get_has_alpha(image));
        EXPECT_EQ(gdk_pixbuf_get_n_channels(image), 4);
    }
    g_object_unref(loader);
    g_free(bytes);
    return out;
}

TEST(ProjectIcons, ImagesBecomeSquarePngs) {
    TempDir dir;
    writeFile(dir / "wide.png", png(300, 40));
    // Drawn at its own size this picture would have 200 million pixels, about 800 MB at four bytes
    // each, yet the icon must come out as small as any other.
    writeFile(dir / "logo.svg",
              R"(<svg xmlns="http://www.w3.org/2000/svg" width="20000" height="10000"><rect width="20000" height="10000" fill="#4F7BFF"/></svg>)");
    writeFile(dir / "favicon.ico", "");
    writeFile(dir / "text.png", "this is not a picture");
    for (const char* name : {"wide.png", "logo.svg"}) {
        SCOPED_TRACE(name);
        auto icon = ProjectIcons::encode(dir / name);
        ASSERT_TRUE(icon);
        EXPECT_EQ(sizeOf(*icon), (std::pair<int, int>{ProjectIcons::side, ProjectIcons::side}));
    }
    // The name alone is not enough: contents that don't decode, and an empty file, give nullopt
    // and not an empty string.
    EXPECT_EQ(ProjectIcons::encode(dir / "text.png"), std::nullopt);
    EXPECT_EQ(ProjectIcons::encode(dir / "favicon.ico"), std::nullopt);
}

// The answer comes from a worker: "" at first, the icon once known, remembered per path text.
// A refused folder is remembered as no icon, even once the rule would let it be looked into.
TEST(ProjectIcons, AnswersComeLaterAndAreRemembered) {
    // Answers are kept for the whole process, so the test clears them at both ends to stay
    // independent of other tests.
    ProjectIcons::forget();
    TempDir dir, refused, bad;
    writeFile(dir / "icon.png", png(16, 16));
    writeFile(bad / "icon.png", "text, not an image");
    writeFile(bad / "logo.png", png(16, 16));
    bool allowRefused = false;
    // The flag is captured by reference, so setting it later changes what this same rule answers.
    auto mayLook = [&](const std::string& path) { return path != refused.path() || allowRefused; };
    std::vector<std::string> ready;
    auto connection = ProjectIcons::ready().connect([&](std::string path) { ready.push_back(path); });

    EXPECT_EQ(ProjectIcons::icon(dir.path(), mayLook), "");
    EXPECT_EQ(ProjectIcons::icon(refused.path(), mayLook), "");
    EXPECT_EQ(ProjectIcons::icon(bad.path(), mayLook), "");
    // The worker's answer arrives through the main queue, which has to run here. Without an icon
    // the remaining checks mean nothing, hence the ASSERT.
    ASSERT_TRUE(MainQueue::runUntil([&] { return !ready.empty(); }, 10));
    EXPECT_EQ(ready, std::vector<std::string>{dir.path()});
    const std::string icon = ProjectIcons::icon(dir.path(), mayLook);
    // The literal 96 pins the size itself, while the test above compares with ProjectIcons::side
    // and would follow a change to it.
    EXPECT_EQ(sizeOf(icon), (std::pair<int, int>{96, 96}));

    // A new candidate appears after the first answer, yet the same text must come back.
    writeFile(dir / "A.xcassets/I.appiconset/a.png", png(32, 32));
    EXPECT_EQ(ProjectIcons::icon(dir.path(), mayLook), icon) << "remembered for the process";
    allowRefused = true;
    EXPECT_EQ(ProjectIcons::icon(refused.path(), mayLook), "") << "a refusal is remembered too";
    // The condition is never true, so this just runs the queue for 0.3 s and gives the worker time
    // to deal with the bad folder. There icon.png wins with score 2 but is only text, and the
    // valid logo.png is not used in its place.
    MainQueue::runUntil([] { return false; }, 0.3);
    EXPECT_EQ(ProjectIcons::icon(bad.path(), mayLook), "") << "the best candidate fails: no second try";
    // The handler writes to the local list, so it must be disconnected before that list goes out
    // of scope.
    connection.disconnect();
    ProjectIcons::forget();
}

}  // namespace
}  // namespace tarvish::test
