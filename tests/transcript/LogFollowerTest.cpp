// LogFollower on real files: growing, early hand-out, rewrites, replacements, truncation, the
// tail of a long file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "../TestSupport.hpp"
#include "transcript/LogFollower.hpp"
#include "platform/Paths.hpp"

namespace tarvish::test {
namespace {

// The stream is a temporary that closes at the end of the statement, so the bytes are in the file
// before the follower reads next.
void append(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary | std::ios::app) << bytes; }

// Every line the follower hands out over all calls.
struct Reader {
    LogFollower follow;
    std::vector<std::string> lines;
    bool sawReset = false;
    void read(const std::string& path) {
        auto got = follow.newLines(path);
        // Kept once set, so a start-over in any one of many calls still shows at the end.
        sawReset = sawReset || got.reset;
        lines.insert(lines.end(), got.lines.begin(), got.lines.end());
    }
};

TEST(LogFollower, GrowingInRandomPiecesReadsWhatTheWholeFileGives) {
    std::string whole;
    // The text value itself ends in }, as in "xx}" for i = 2. A piece cut right after that brace
    // looks finished but is not JSON yet, and must not be handed out early.
    for (int i = 0; i < 200; ++i) whole += "{\"type\":\"user\",\"n\":" + std::to_string(i) + ",\"text\":\"" + std::string(i % 37, 'x') + "}\"}\n";
    whole += "\n{\"after\":\"empty line\"}\nnot json but a line\n";
    TempDir dir;
    // The fixed seed makes a failure repeatable. The generator is shared by the rounds, so each
    // round cuts the text in other places.
    std::mt19937 random(17);
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        const std::string path = dir / ("grow" + std::to_string(round) + ".jsonl");
        writeFile(path, "");
        Reader grown;
        for (std::size_t at = 0; at < whole.size();) {
            // The shortest line is 33 bytes with its line end, so a piece may stop inside a line
            // or finish more than one.
            std::size_t n = std::uniform_int_distribution<std::size_t>(1, 90)(random);
            append(path, whole.substr(at, n));
            at += n;
            grown.read(path);
        }
        // Nothing was written since the last read, so this call must add no line.
        grown.read(path);
        Reader once;
        once.read(dir / ("grow" + std::to_string(round) + ".jsonl"));
        EXPECT_EQ(grown.lines, once.lines);
        EXPECT_EQ(grown.follow.lineCount, once.follow.lineCount);
        // 200 numbered lines, the empty one, the one after it and the one that is not JSON.
        EXPECT_EQ(once.lines.size(), 203u);
        EXPECT_FALSE(grown.sawReset);
    }
}

TEST(LogFollower, TheTableOfStartsAndStartOvers) {
    struct Row {
        const char* name;
        std::string first;                 // the file before the first call
        std::function<void(const std::string& path)> change;  // between the calls
        std::vector<std::string> firstLines, secondLines;
        bool secondReset;
    };
    // The bytes are captured by value because the returned function runs long after this call has
    // ended.
    auto rewrite = [](std::string bytes) { return [bytes](const std::string& p) { writeFile(p, bytes); }; };
    // In the first row {"a":1} is complete JSON and goes out without its line end; when that
    // arrives it must not count as an empty line. In the second, the brace is inside an open
    // string, so nothing goes out until the rest makes it {"a":"}x"}.
    const std::vector<Row> rows{
        {"an early hand-out, then its line end: no empty line", "{\"a\":1}",
         [](const std::string& p) { append(p, "\n{\"b\":2}\n"); }, {"{\"a\":1}"}, {"{\"b\":2}"}, false},
        {"a leftover ending in } that is not JSON waits", "{\"a\":\"}",
         [](const std::string& p) { append(p, "x\"}\n"); }, {}, {"{\"a\":\"}x\"}"}, false},
        {"half a line waits for the rest", "{\"a\":", [](const std::string& p) { append(p, "1}\n"); }, {}, {"{\"a\":1}"}, false},
        {"two line ends in a row give an empty line", "a\n\nb\n", [](const std::string&) {}, {"a", "", "b"}, {}, false},
        {"a lone line end is an empty line too", "a\n", [](const std::string& p) { append(p, "\n"); }, {"a"}, {""}, false},
        {"the same size rewritten in place: start over", "{\"q\":\"question\"}\n", rewrite("{\"q\":\"QUESTION\"}\n"),
         {"{\"q\":\"question\"}"}, {"{\"q\":\"QUESTION\"}"}, true},
        {"a replacement: start over", "one\n",
         [](const std::string& p) {
             // The new file starts with the same bytes and is longer, so by content it looks like
             // growth. Only its being another file under the same path tells the two apart.
             writeFile(p + ".new", "one\ntwo\n");
             std::filesystem::rename(p + ".new", p);
         },
         {"one"}, {"one", "two"}, true},
        {"a truncation below the offset: start over", "one\ntwo\n", rewrite("x\n"), {"one", "two"}, {"x"}, true},
        {"truncated to nothing: start over, nothing", "one\n", rewrite(""), {"one"}, {}, true},
        {"a missing file, created later, is read from the start", "", [](const std::string& p) { writeFile(p, "late\n"); },
         {}, {"late"}, false},
    };
    TempDir dir;
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string path = dir / ("f" + std::to_string(n++));
        // The row is picked by the word "missing" in its name. Without that word the file would
        // exist, empty, at the first call.
        if (std::string(row.name).find("missing") == std::string::npos) writeFile(path, row.first);
        LogFollower follow;
        auto first = follow.newLines(path);
        EXPECT_EQ(first.lines, row.firstLines);
        EXPECT_FALSE(first.reset) << "a first read is not a start-over";
        row.change(path);
        auto second = follow.newLines(path);
        EXPECT_EQ(second.lines, row.secondLines);
        EXPECT_EQ(second.reset, row.secondReset);
        // A start-over counts from 0 again: the truncation row ends at 1, not 3. Without one the
        // counts add up, as in the first row, 1 + 1.
        EXPECT_EQ(follow.lineCount, static_cast<std::int64_t>((row.secondReset ? 0 : row.firstLines.size()) + row.secondLines.size()));
    }
}

TEST(LogFollower, AStartOverToAnEmptyFileReadsTheNextGrowthFromByteZero) {
    TempDir dir;
    const std::string path = dir / "t.jsonl";
    writeFile(path, "one\ntwo\n");
    LogFollower follow;
    follow.newLines(path);
    writeFile(path, "");
    // This call takes the start-over, so the read after it must not report one again.
    EXPECT_TRUE(follow.newLines(path).lines.empty());
    // Six bytes, fewer than the eight read at first. An offset left over from the old file would
    // lie past the end of this one.
    append(path, "three\n");
    auto got = follow.newLines(path);
    EXPECT_EQ(got.lines, std::vector<std::string>{"three"});
    EXPECT_FALSE(got.reset);
}

TEST(LogFollower, ALongFileIsFirstReadFromItsTail) {
    constexpr std::uint64_t tail = 4 * 1024 * 1024;
    TempDir dir;
    // Lines of 100 bytes (99 and the line end) numbered from 0.
    auto make = [](std::uint64_t bytes) {
        std::string out;
        for (int i = 0; out.size() < bytes; ++i) {
            std::string n = std::to_string(i);
            out += n + std::string(99 - n.size(), '.') + "\n";
        }
        // The loop stops at the first whole line past the size, so the text is cut back to the
        // exact length. For 5 MiB that leaves an 80-byte piece without a line end.
        out.resize(bytes);
        return out;
    };
    {
        SCOPED_TRACE("5 MiB with the 4 MiB tail");
        const std::string path = dir / "long.jsonl";
        const std::string bytes = make(5 * 1024 * 1024);
        writeFile(path, bytes);
        LogFollower follow(tail);
        auto got = follow.newLines(path);
        // The first whole line after the cut: the one that starts after the first line end at or
        // after the cut.
        const std::uint64_t cut = bytes.size() - tail;
        const std::size_t firstStart = bytes.find('\n', cut) + 1;
        ASSERT_FALSE(got.lines.empty());
        EXPECT_EQ(got.lines.front(), bytes.substr(firstStart, 99));
        // The head comes from the start of the file even though reading began near its end.
        EXPECT_EQ(follow.head, bytes.substr(0, 256));
        EXPECT_FALSE(got.reset);
        // Having skipped the front of the file must not look like a rewrite on the next call.
        auto again = follow.newLines(path);
        EXPECT_TRUE(again.lines.empty());
        EXPECT_FALSE(again.reset);
    }
    {
        SCOPED_TRACE("exactly the tail's size reads from byte 0");
        const std::string path = dir / "exact.jsonl";
        writeFile(path, make(tail));
        LogFollower follow(tail);
        auto got = follow.newLines(path);
        ASSERT_FALSE(got.lines.empty());
        EXPECT_EQ(got.lines.front().substr(0, 2), "0.");
    }
}

TEST(LogFollower, InvalidUtf8IsReplacedAndTheLineStillHandedOut) {
    TempDir dir;
    const std::string path = dir / "bad.jsonl";
    // The first literal is split because \xff would otherwise take in the b as another hex digit.
    // The lengths are given because the second string holds a zero byte, where a plain C string
    // would end.
    writeFile(path, std::string("a\xff" "b\n", 4) + std::string("c\0d\n", 4));
    LogFollower follow;
    auto got = follow.newLines(path);
    ASSERT_EQ(got.lines.size(), 2u);
    // The one bad byte becomes U+FFFD, three bytes in UTF-8. The zero byte in the next line is
    // valid UTF-8 and stays as it is.
    EXPECT_EQ(got.lines[0], "a\xEF\xBF\xBD" "b");
    EXPECT_EQ(got.lines[1], std::string("c\0d", 3));
}

}  // namespace
// A file that grew by far more than a step is read a step per call (`more` until its end), and a
// line past the longest kept is dropped as it is read: no more of it is ever held than the cap,
// an empty line stands in its place so the lines after it keep their numbers, and the trace log
// says so.
TEST(LogFollower, ReadsInStepsAndDropsAnOverlongLine) {
    TempDir dir;
    const std::string path = dir / "grown.jsonl";
    const std::string first = R"({"type":"user","message":{"content":"before"}})";
    const std::string last = R"({"type":"user","message":{"content":"after"}})";
    Paths::ensure();  // the data folder, where the trace log goes
    // The long line is a hole on disk: zero bytes, no line end.
    writeFile(path, first + "\n");
    // Two steps and five bytes over the cap, so the line is given up while its end is still
    // several reads away and the rest has to be skipped across calls.
    const std::uint64_t longLine = LogFollower::maxLineBytes + 2 * LogFollower::stepBytes + 5;
    // Here truncate makes the file longer; the 1 is the line end after the first message.
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(first.size() + 1 + longLine)), 0);
    append(path, "\n" + last + "\n");
    const std::uint64_t size = std::filesystem::file_size(path);

    Reader r;
    int calls = 0;
    bool more = true;
    // The limit turns a `more` that stays true into a failed count below instead of a test that
    // hangs.
    while (more && calls < 100) {
        auto got = r.follow.newLines(path);
        ++calls;
        more = got.more;
        r.lines.insert(r.lines.end(), got.lines.begin(), got.lines.end());
        EXPECT_LE(r.follow.partial.size(), LogFollower::maxLineBytes);
    }
    // Division rounded up: 10 bytes in steps of 4 would take (10 + 3) / 4 = 3 calls. The call that
    // reaches the end must already say there is no more.
    EXPECT_EQ(calls, static_cast<int>((size + LogFollower::stepBytes - 1) / LogFollower::stepBytes));
    EXPECT_EQ(r.lines, (std::vector<std::string>{first, "", last}));
    EXPECT_EQ(r.follow.lineCount, 3);
    EXPECT_NE(readFile(Paths::logFile()).find("was left out"), std::string::npos);
    EXPECT_TRUE(r.follow.newLines(path).lines.empty());
}

}  // namespace tarvish::test
