// What of a long piece of shell output goes to the core script: all of it, less the long runs of
// lines between its first line and its end that are plain and match nothing of the script's
// pattern.
#include <glib.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/PlainStretch.hpp"

using namespace tarvish;

namespace {

std::string lines(size_t bytes, const std::string& line) {
    std::string out;
    while (out.size() < bytes) out += line;
    return out;
}

struct Pattern {
    GRegex* regex = PlainStretch::compile("https?:\\/\\/|\\b(missing|not set)\\b");
    ~Pattern() {
        if (regex) g_regex_unref(regex);
    }
};

std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at < text.size()) {
        const size_t next = text.find('\n', at);
        const size_t end = next == std::string::npos ? text.size() : next + 1;
        out.push_back(text.substr(at, end - at));
        at = end;
    }
    return out;
}

bool plainLine(const std::string& line) {
    for (unsigned char c : line)
        if ((c < 0x20 && c != '\n' && c != '\r' && c != '\t') || c == 0x7F) return false;
    return true;
}

// The shortened output is the output with whole lines left out, in order, and each line left
// out is plain and holds nothing the pattern finds; the first line and the kept end are whole.
void expectOnlyPlainLinesLeftOut(const std::string& output, const std::string& shorter, const GRegex* regex,
                                 const std::string& what) {
    const auto in = splitLines(output), out = splitLines(shorter);
    size_t j = 0;
    for (const auto& line : in) {
        if (j < out.size() && out[j] == line) {
            ++j;
            continue;
        }
        EXPECT_TRUE(plainLine(line)) << what << ": left out a line that is not plain: " << line;
        EXPECT_FALSE(g_regex_match(regex, line.c_str(), static_cast<GRegexMatchFlags>(0), nullptr))
            << what << ": left out a line the pattern finds something in: " << line;
    }
    EXPECT_EQ(j, out.size()) << what << ": the shortened output holds lines the output has not, or not in order";
    ASSERT_FALSE(in.empty());
    EXPECT_EQ(shorter.substr(0, in[0].size()), in[0]) << what << ": the first line";
    ASSERT_GE(shorter.size(), PlainStretch::keptEnd);
    EXPECT_EQ(shorter.substr(shorter.size() - PlainStretch::keptEnd), output.substr(output.size() - PlainStretch::keptEnd))
        << what << ": the kept end";
}

}  // namespace

TEST(PlainStretch, LeavesOutOnlyLongRunsOfPlainLinesThatMatchNothing) {
    Pattern pattern;
    ASSERT_NE(pattern.regex, nullptr);
    const std::string plain = lines(300 * 1024, "build step ok: object archive linked\r\n");
    const std::string head = "rest of an earlier line\n";
    const std::string end = "last line without a break";
    // What a prompt writes before the command's output: colours, a title, bracketed paste off.
    const std::string prompt = "\x1b]0;user@host: ~\x07\x1b[01;32muser@host\x1b[00m:~$ cat build.log\r\n\x1b[?2004l\r";
    struct Case {
        const char* what;
        std::string output;
        bool shortened;
        std::vector<std::string> kept;  // lines of the middle that must stay
        bool onlyFirstAndEnd = false;   // nothing of the middle stays
    };
    const Case cases[] = {
        {"a long plain middle", head + plain + end, true, {}, true},
        {"a long plain middle in UTF-8", head + lines(300 * 1024, "façade – ok ✓\n") + end, true, {}, true},
        {"a short output", head + lines(20 * 1024, "ok\n") + end, false, {}},
        {"a web address in the middle", head + plain + "see http://localhost:3000\n" + plain + end, true,
         {"see http://localhost:3000\n"}},
        {"an address's scheme in capitals", head + plain + "HTTPS://example.org\n" + plain + end, true,
         {"HTTPS://example.org\n"}},
        {"a missing word in the middle", head + plain + "DATABASE_URL is Missing\n" + plain + end, true,
         {"DATABASE_URL is Missing\n"}},
        {"a word that only holds one", head + plain + "unset notsetting missingno\n" + plain + end, true, {}, true},
        {"an escape sequence in the middle", head + plain + "\x1b[1mbold\x1b[0m\n" + plain + end, true,
         {"\x1b[1mbold\x1b[0m\n"}},
        {"a control character in the middle", head + plain + "ht\btp://\n" + plain + end, true, {"ht\btp://\n"}},
        {"a NUL in the middle", head + plain + std::string("a\0b\n", 4) + plain + end, true,
         {std::string("a\0b\n", 4)}},
        {"a prompt before a long plain run", head + prompt + "\n" + plain + end, true, {"\x1b[?2004l\r\n"}},
        {"a title begun before a plain run and ended after it",
         head + "\x1b]0;title\n" + plain + "still the title\x07\n" + end, true,
         {"\x1b]0;title\n", "still the title\x07\n"}},
        {"short plain runs between escape sequences", head + lines(200 * 1024, "\x1b[1mx\x1b[0m\nok\n") + end, false,
         {}},
        {"no line break at all", std::string(400 * 1024, 'x'), false, {}},
        {"one line then no break", head + std::string(400 * 1024, 'x'), false, {}},
    };
    for (const auto& c : cases) {
        const std::string out = PlainStretch::shortened(c.output, pattern.regex);
        EXPECT_EQ(!out.empty(), c.shortened) << c.what;
        if (out.empty()) continue;
        EXPECT_LT(out.size(), c.output.size() / 2) << c.what;
        expectOnlyPlainLinesLeftOut(c.output, out, pattern.regex, c.what);
        for (const auto& line : c.kept) EXPECT_NE(out.find(line), std::string::npos) << c.what << ": lost " << line;
        if (!c.onlyFirstAndEnd) continue;
        // The first line whole, then whole lines of the end, at least the kept end's length.
        EXPECT_EQ(out.substr(0, head.size()), head) << c.what;
        const std::string tail = out.substr(head.size());
        EXPECT_GE(tail.size(), PlainStretch::keptEnd) << c.what;
        EXPECT_EQ(c.output.substr(c.output.size() - tail.size()), tail) << c.what;
        EXPECT_EQ(c.output[c.output.size() - tail.size() - 1], '\n') << c.what << ": the end starts a line";
    }
}

TEST(PlainStretch, WithoutAPatternNothingIsLeftOut) {
    const std::string output = "x\n" + lines(300 * 1024, "ok\n");
    EXPECT_EQ(PlainStretch::compile(""), nullptr);
    EXPECT_EQ(PlainStretch::compile("(unclosed"), nullptr);
    EXPECT_EQ(PlainStretch::shortened(output, nullptr), "");
}
