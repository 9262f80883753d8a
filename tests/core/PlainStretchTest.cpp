// What of a long piece of shell output goes to the core script: the first line and the end,
// when the lines between are plain and match nothing of the script's pattern; else all of it.
#include <glib.h>
#include <gtest/gtest.h>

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

}  // namespace

TEST(PlainStretch, LeavesOutOnlyALongMiddleOfPlainLinesThatMatchNothing) {
    Pattern pattern;
    ASSERT_NE(pattern.regex, nullptr);
    const std::string plain = lines(300 * 1024, "build step ok: object archive linked\r\n");
    const std::string head = "rest of an earlier line\n";
    const std::string end = "last line without a break";
    struct Case {
        const char* what;
        std::string output;
        bool shortened;
    };
    const Case cases[] = {
        {"a long plain middle", head + plain + end, true},
        {"a long plain middle in UTF-8", head + lines(300 * 1024, "façade – ok ✓\n") + end, true},
        {"a short output", head + lines(20 * 1024, "ok\n") + end, false},
        {"a web address in the middle", head + plain + "see http://localhost:3000\n" + plain + end, false},
        {"an address's scheme in capitals", head + plain + "HTTPS://example.org\n" + plain + end, false},
        {"a missing word in the middle", head + plain + "DATABASE_URL is Missing\n" + plain + end, false},
        {"a word that only holds one", head + plain + "unset notsetting missingno\n" + plain + end, true},
        {"an escape sequence in the middle", head + plain + "\x1b[1mbold\x1b[0m\n" + plain + end, false},
        {"a control character in the middle", head + plain + "ht\btp://\n" + plain + end, false},
        {"a NUL in the middle", head + plain + std::string("a\0b\n", 4) + plain + end, false},
        {"no line break at all", std::string(400 * 1024, 'x'), false},
        {"one line then no break", head + std::string(400 * 1024, 'x'), false},
    };
    for (const auto& c : cases) {
        const std::string out = PlainStretch::shortened(c.output, pattern.regex);
        EXPECT_EQ(!out.empty(), c.shortened) << c.what;
        if (out.empty()) continue;
        // The first line whole, then whole lines of the end, at least the kept end's length.
        EXPECT_EQ(out.substr(0, head.size()), head) << c.what;
        EXPECT_LT(out.size(), c.output.size() / 2) << c.what;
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
