// The "file" answer for a page or a file the phone wants to see: the size limit, path before
// url, unreachable pages, files the artifact sheet does not show, and paths that are not files.
#include <gtest/gtest.h>
#include <glib.h>
#include <sys/stat.h>

#include "../TestSupport.hpp"
#include "core/BarItem.hpp"
#include "phone/PhoneViews.hpp"

namespace tarvish::test {
namespace {

TEST(PhoneViews, FileAnswers) {
    TempDir dir;
    // The two files lie one byte apart on either side of the limit, which shows that the limit
    // itself is still allowed.
    writeFile(dir / "limit.html", std::string(PhoneViews::largestFile, 'a'));
    writeFile(dir / "over.html", std::string(PhoneViews::largestFile + 1, 'a'));
    writeFile(dir / "small.html", "<p>hi</p>");
    ::mkfifo((dir / "pipe.html").c_str(), 0600);
    ::symlink((dir / "small.html").c_str(), (dir / "link.html").c_str());
    // The sheet's rule is reduced to a path prefix. The FIFO, the link, the missing file and the
    // folder itself all pass it, so their rows are refused for what they are and not by this rule.
    auto shownHere = [&dir](const std::string& path) { return path.rfind(dir.path(), 0) == 0; };
    struct Row {
        const char* name;
        std::string target;
        std::string key;    // the one answer key: "url", "data" or "error"
        std::string value;  // its value ("data": the file's name)
    };
    // The link points to small.html, which is sent when named directly, so being a link is enough
    // for a refusal. The FIFO has no writer: an ordinary blocking open for reading would wait
    // forever, so it has to be turned down before that.
    const std::vector<Row> rows = {
        {"340,000 bytes are sent", dir / "limit.html", "data", "limit.html"},
        {"340,001 bytes are too big", dir / "over.html", "error", "Too big to send to your phone (340 KB)."},
        {"a small file", dir / "small.html", "data", "small.html"},
        {"a reachable page", "https://tarvish.dev/docs", "url", "https://tarvish.dev/docs"},
        {"a page of this computer", "http://localhost:3000", "error", "That page only runs on your computer."},
        {"a page of the local network", "http://192.168.1.4:8080/x", "error", "That page only runs on your computer."},
        {"no target", "", "error", "Tarvish can't read that file on your computer."},
        {"a file the sheet doesn't show", "/etc/hostname", "error", "Tarvish can't read that file on your computer."},
        {"a missing file", dir / "none.html", "error", "Tarvish can't read that file on your computer."},
        {"a FIFO", dir / "pipe.html", "error", "Tarvish can't read that file on your computer."},
        {"a link", dir / "link.html", "error", "Tarvish can't read that file on your computer."},
        {"a folder", dir.path(), "error", "Tarvish can't read that file on your computer."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        JSONValue m = PhoneViews::fileFor("i1", row.target, false, shownHere);
        EXPECT_EQ(m.stringOr("t"), "file");
        EXPECT_EQ(m.stringOr("id"), "i1");
        // When the file was not pushed the key is left out of the answer.
        EXPECT_FALSE(m["pushed"]);
        // The contents are compared after decoding further down, so a data row checks the file's
        // name here.
        const std::string valueKey = row.key == "data" ? "name" : row.key;
        EXPECT_EQ(m.stringOr(valueKey), row.value);
        // An answer carries exactly one of the three keys, so the two others must be absent.
        for (const char* other : {"url", "data", "error"})
            if (other != row.key) EXPECT_FALSE(m[other]) << other;
        if (row.key == "data") {
            gsize length = 0;
            guchar* bytes = g_base64_decode(m.stringOr("data").c_str(), &length);
            EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), length), readFile(row.target));
            g_free(bytes);
        }
    }
    // pushed true is said whatever the outcome.
    EXPECT_EQ(PhoneViews::fileFor("i", "", true, shownHere).boolAt("pushed"), std::optional<bool>(true));
    EXPECT_EQ(PhoneViews::fileFor("i", dir / "small.html", true, shownHere).boolAt("pushed"), std::optional<bool>(true));
}

// A file too big for the phone's way is answered with its own size, read off its base64 text
// whatever its padding.
TEST(PhoneViews, TooBigSaysTheFilesSize) {
    // Four base64 characters stand for three bytes, less one byte for each "=", and a KB is 1000
    // bytes rounded down. 2999 bytes give 4000 characters with one "=": 3000 - 1 = 2999, so "2".
    // Without taking off the padding it would come out as "3".
    struct Row {
        size_t bytes;
        std::string kb;
    } rows[] = {{999, "0"}, {1000, "1"}, {1001, "1"}, {2999, "2"}, {3000, "3"}, {400000, "400"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.bytes);
        // The temporary string lives until the end of this statement, so its data stays valid for
        // the whole call.
        gchar* data = g_base64_encode(reinterpret_cast<const guchar*>(std::string(row.bytes, 'x').data()), row.bytes);
        JSONValue file = JSONValue::object({{"t", JSONValue("file")}, {"id", JSONValue("i")}, {"name", JSONValue("a.txt")},
                                            {"data", JSONValue(std::string(data))}});
        g_free(data);
        // Comparing the full text shows that the name and the data are dropped while the id stays.
        EXPECT_EQ(PhoneViews::tooBig(file).json(),
                  R"({"error":"Too big to send to your phone ()" + row.kb + R"( KB).","id":"i","t":"file"})");
    }
    // The pushed mark is carried over even from a message that has no data to measure.
    EXPECT_EQ(PhoneViews::tooBig(JSONValue::object({{"id", JSONValue("i")}, {"pushed", JSONValue(true)}})).boolAt("pushed"),
              std::optional<bool>(true));
}

TEST(PhoneViews, PathBeforeUrl) {
    auto item = [](const std::string& action) {
        BarItem i;
        i.id = "b";
        i.action = JSONValue::parse(action).value();
        return i;
    };
    // A path wins when it is a string. The number 3 is passed over in favour of the url, and with
    // neither the target is "", which fileFor answers with the "can't read" error.
    EXPECT_EQ(PhoneViews::targetOf(item(R"({"type":"openFile","path":"/p/a.html","url":"https://x.dev"})")), "/p/a.html");
    EXPECT_EQ(PhoneViews::targetOf(item(R"({"type":"openUrl","path":3,"url":"https://x.dev"})")), "https://x.dev");
    EXPECT_EQ(PhoneViews::targetOf(item(R"({"type":"openUrl"})")), "");
}

}  // namespace
}  // namespace tarvish::test
