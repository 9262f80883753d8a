// The one masking rule for secret values in text that leaves the runner.
#include "actions/Withheld.hpp"

#include <gtest/gtest.h>

using namespace tarvish;

TEST(Withheld, EveryOccurrenceOfAnyNonEmptyValueIsMasked) {
    struct Row {
        const char* name;
        std::string text, value, expected;
    };
    const std::vector<Row> rows = {
        {"each occurrence", "key=sk-123 again sk-123", "sk-123", "key=••• again •••"},
        {"a short value too", "pin 42 and 42", "42", "pin ••• and •••"},
        {"an empty value withholds nothing", "text", "", "text"},
        {"absent", "nothing here", "sk-123", "nothing here"},
        // The mask holds the value's bytes: the search must go on after it, not loop on it.
        {"a value inside the mask", "a•b", "•", "a•••b"},
        {"a byte of the mask", "x\x80y", "\x80", "x•••y"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Withheld::from(row.text, row.value), row.expected);
    }
}

TEST(Withheld, StringsInsideAValueAtAnyDepthKeysStay) {
    JSONValue action = JSONValue::object(
        {{"sk-9", "sk-9"}, {"list", JSONValue::array({"a sk-9", 3, JSONValue::object({{"t", "sk-9!"}})})}});
    JSONValue expected = JSONValue::object(
        {{"sk-9", "•••"}, {"list", JSONValue::array({"a •••", 3, JSONValue::object({{"t", "•••!"}})})}});
    EXPECT_EQ(Withheld::from(action, "sk-9"), expected);
    EXPECT_EQ(Withheld::from(action, ""), action);
}
