// Cutting the request line out of received chunks, and the lossy UTF-8 decoding of it.
#include "platform/LineReader.hpp"

#include <gtest/gtest.h>

namespace tarvish {
namespace {

TEST(LineReader, CutsTheFirstLineOutOfTheChunks) {
    struct Row {
        const char* name;
        std::vector<std::string> chunks;
        std::string line;
        bool done;
    };
    const Row rows[] = {
        {"one chunk with newline", {"{\"a\":1}\nrest"}, "{\"a\":1}", true},
        {"newline in a later chunk", {"{\"a\"", ":1}", "\n{}"}, "{\"a\":1}", true},
        {"no newline yet", {"{\"a\":", "1}"}, "{\"a\":1}", false},
        {"newline first", {"\nx"}, "", true},
        {"two lines in one chunk", {"a\nb\n"}, "a", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        LineReader reader;
        for (const auto& c : row.chunks) reader.feed(c);
        EXPECT_EQ(reader.line(), row.line);
        EXPECT_EQ(reader.done(), row.done);
    }
}

TEST(LineReader, StopsAtTheByteCap) {
    LineReader reader;
    std::string chunk(LineReader::chunkBytes, 'x');
    std::size_t fed = 0;
    while (!reader.feed(chunk)) fed += chunk.size();
    fed += chunk.size();
    EXPECT_GE(reader.received(), LineReader::maxBytes);
    EXPECT_LT(reader.received() - LineReader::maxBytes, LineReader::chunkBytes);
    EXPECT_EQ(reader.line().size(), fed);  // no newline: every byte is the line
    EXPECT_TRUE(reader.feed("more\n"));    // nothing is taken after the stop
    EXPECT_EQ(reader.received(), fed);
}

}  // namespace
}  // namespace tarvish
