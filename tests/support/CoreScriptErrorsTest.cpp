// The standard error watch itself: this program runs one of its own set-aside tests as a child
// and reads how it ended. A test during which the core script throws fails with the logged line;
// one that says it provokes the error passes; a test that captures its own standard error reads
// the line there. Output that is not an error still reaches standard error.
#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <string>

#include "../TestSupport.hpp"
#include "CoreScriptErrors.hpp"
#include "core/CoreEngine.hpp"
#include "platform/Log.hpp"
#include "platform/Shell.hpp"

namespace tarvish::test {
namespace {

// A script whose one function throws.
void throwOnce() {
    TempDir dir;
    writeFile(dir / "throws.js", R"(globalThis.Tarvish = { todos() { throw new Error("broken on purpose"); } };)");
    CoreEngine engine(dir / "throws.js");
    EXPECT_EQ(engine.todos(), "undefined");
}

TEST(CoreScriptErrorsChild, DISABLED_Throws) {
    systemLog("a line that is no error");
    throwOnce();
}

TEST(CoreScriptErrorsChild, DISABLED_ThrowsOnPurpose) {
    expectCoreScriptErrors();
    throwOnce();
}

TEST(CoreScriptErrorsChild, DISABLED_ThrowsWhileCapturing) {
    testing::internal::CaptureStderr();
    throwOnce();
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("Tarvish core JS error: Error: broken on purpose"), std::string::npos) << log;
}

TEST(CoreScriptErrors, ATestDuringWhichTheScriptThrowsFailsUnlessItSaysSo) {
    char self[PATH_MAX] = {};
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    struct Case {
        const char* test;
        bool passes;
    };
    for (const Case& c : {Case{"DISABLED_Throws", false}, Case{"DISABLED_ThrowsOnPurpose", true},
                          Case{"DISABLED_ThrowsWhileCapturing", true}}) {
        SCOPED_TRACE(c.test);
        auto run = Shell::runArgv({self, std::string("--gtest_filter=CoreScriptErrorsChild.") + c.test,
                                   "--gtest_also_run_disabled_tests"},
                                  std::nullopt, std::nullopt, {}, 120);
        EXPECT_EQ(run.status, c.passes ? 0 : 1) << run.out << run.err;
        const bool reported = run.out.find("The core script threw during this test:\nTarvish core JS error: Error: "
                                           "broken on purpose") != std::string::npos;
        EXPECT_EQ(reported, !c.passes) << run.out;
    }
    // What the child wrote to standard error still arrives there, the error line with it.
    auto run = Shell::runArgv({self, "--gtest_filter=CoreScriptErrorsChild.DISABLED_Throws", "--gtest_also_run_disabled_tests"},
                              std::nullopt, std::nullopt, {}, 120);
    EXPECT_NE(run.err.find("a line that is no error\n"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("Tarvish core JS error: Error: broken on purpose"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace tarvish::test
