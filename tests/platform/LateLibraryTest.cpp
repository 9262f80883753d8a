// A library opened on first use: its functions arrive typed and callable; a missing function or
// library leaves the set incomplete (and that function null) instead of failing the process.
#include "platform/LateLibrary.hpp"

#include <gtest/gtest.h>

using namespace tarvish;

namespace {
using Unary = double (*)(double);
using Binary = double (*)(double, double);
}  // namespace

TEST(LateLibrary, FunctionsArriveTypedAndAMissingOneLeavesTheSetIncomplete) {
    Unary root = nullptr;
    Binary power = nullptr;
    LateLibrary math("libm.so.6", "test");
    math.get("sqrt", root).get("pow", power);
    ASSERT_TRUE(math.complete());
    EXPECT_EQ(root(81.0), 9.0);
    EXPECT_EQ(power(2.0, 10.0), 1024.0);

    struct Row {
        const char* library;
        const char* function;
    } rows[] = {{"libm.so.6", "no_such_function_anywhere"}, {"libtarvish-no-such-library.so.9", "sqrt"}};
    for (const auto& row : rows) {
        Unary found = nullptr;
        LateLibrary lib(row.library, "test");
        lib.get(row.function, found);
        EXPECT_FALSE(lib.complete()) << row.library << " " << row.function;
        EXPECT_EQ(found, nullptr) << row.library << " " << row.function;
    }
}
