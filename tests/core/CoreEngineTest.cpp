// The script host: loading, the call convention, change notices and path questions, on the
// real JavaScriptCore with small scripts written for each case.
#include "core/CoreEngine.hpp"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "../TestSupport.hpp"
#include "platform/MainQueue.hpp"

using namespace tarvish;

namespace {

// The constructor body runs after dir_ has been built, so path() already names a real directory
// when the source is written. Each test declares its ScriptFile before the engine, so the engine
// is destroyed first.
class ScriptFile {
public:
    explicit ScriptFile(const std::string& source) { test::writeFile(path(), source); }
    std::string path() const { return dir_ / "tarvish-core.js"; }

private:
    test::TempDir dir_;
};

// Gives the count as text, which is why callers compare it with "1" or "2" rather than with a
// number.
std::string countLines(const std::string& text, const std::string& needle) {
    return std::to_string(test::occurrences(text, needle));
}

}  // namespace

TEST(CoreEngine, ChangeNoticesAreCoalescedUntilTheCallReturns) {
    ScriptFile script(R"(globalThis.Tarvish = {
        version: "7",
        poke() { __tarvishHost.changed(); __tarvishHost.changed(); __tarvishHost.changed(); return "done"; },
    };)");
    CoreEngine engine(script.path());
    int notices = 0;
    int handlerCalls = 0;
    engine.changed.connect([&] {
        // The post-increment lets the first run alone call poke() again. The second run sees 1 and
        // makes no call, otherwise the two would feed each other without end.
        ++notices;
        // One call from inside the handler that reports a change again: exactly one more notice.
        if (handlerCalls++ == 0) {
            EXPECT_EQ(engine.string("poke"), "done");
        }
    });
    EXPECT_EQ(engine.string("poke"), "done");
    EXPECT_EQ(notices, 0) << "the notice must come after the call, on the main queue";
    MainQueue::drain();  // runs the notice, then the one its handler caused
    // Six reports make two notices: three from the first poke() are merged into one, and three
    // from the handler's poke() into another.
    EXPECT_EQ(notices, 2);
    // A further drain shows that nothing was left in the queue after the second notice.
    MainQueue::drain();
    EXPECT_EQ(notices, 2);
    EXPECT_EQ(engine.version(), "7");
}

TEST(CoreEngine, NoticeScheduledBeforeTheEngineWentIsDropped) {
    ScriptFile script(R"(globalThis.Tarvish = { poke() { __tarvishHost.changed(); return ""; } };)");
    int notices = 0;
    {
        // The inner scope destroys the engine while its notice is still queued. The counter lives
        // outside, so a late delivery would show up as 1.
        CoreEngine engine(script.path());
        engine.changed.connect([&] { ++notices; });
        engine.string("poke");
    }
    MainQueue::drain();
    EXPECT_EQ(notices, 0);
}

TEST(CoreEngine, PathQuestionsReachTheOwnersResolver) {
    // ask() puts typeof before the value, so a resolver's JSON that arrived as a parsed object
    // would read "object:" and fail the comparison below.
    ScriptFile script(R"(globalThis.Tarvish = {
        ask(s, p) { const a = __tarvishHost.resolvePath(s, p); return a === undefined ? "no value" : typeof a + ":" + a; },
        askMissing() { const a = __tarvishHost.resolvePath(); return a === undefined ? "no value" : a; },
    };)");
    CoreEngine engine(script.path());
    EXPECT_EQ(engine.string("ask", {"tab1", "src/a.ts"}), "no value") << "no resolver set";

    std::string seenSession, seenPath;
    // Set after the script has loaded and asked once, so the engine has to look the resolver up at
    // each question. A nullopt answer reaches the script as undefined.
    engine.resolvePath = [&](const std::string& s, const std::string& p) -> std::optional<std::string> {
        seenSession = s;
        seenPath = p;
        if (p == "gone") return std::nullopt;
        return R"({"abs":"/p/src/a.ts","exists":true,"isDir":false})";
    };
    EXPECT_EQ(engine.string("ask", {"tab1", "src/a.ts"}), R"(string:{"abs":"/p/src/a.ts","exists":true,"isDir":false})");
    EXPECT_EQ(seenSession, "tab1");
    EXPECT_EQ(seenPath, "src/a.ts");
    EXPECT_EQ(engine.string("ask", {"tab1", "gone"}), "no value");
}

TEST(CoreEngine, ArgumentsCrossAsTheirJavaScriptTypes) {
    // null is tested before typeof, because typeof null is "object" in JavaScript.
    ScriptFile script(R"(globalThis.Tarvish = {
        kinds(...a) { return a.map(x => x === null ? "null" : typeof x + ":" + String(x)).join("|"); },
        nothing() {},
        obj() { return {a: 1}; },
        num() { return 2.5; },
    };)");
    CoreEngine engine(script.path());
    // nullptr and an empty optional both cross as null, not as undefined or an empty string.
    EXPECT_EQ(engine.string("kinds", {"héllo ✓", true, 3, 1.5, nullptr, std::optional<std::string>()}),
              "string:héllo ✓|boolean:true|number:3|number:1.5|null|null");
    // The lengths are spelled out because a plain literal would stop at the NUL. "string:" is 7
    // bytes and the argument 3, hence 10.
    EXPECT_EQ(engine.string("kinds", {std::string("a\0b", 3)}), std::string("string:a\0b", 10));
    // Answers that are not strings come back in JavaScript's own text form, so a function without
    // a return value reads "undefined".
    EXPECT_EQ(engine.string("nothing"), "undefined");
    EXPECT_EQ(engine.string("obj"), "[object Object]");
    EXPECT_EQ(engine.string("num"), "2.5");
}

TEST(CoreEngine, ThrowsAndMissingFunctionsAreLoggedOnceAndAnswerUndefined) {
    ScriptFile script(R"(globalThis.Tarvish = { version: "1", boom() { throw new TypeError("bad thing"); } };)");
    CoreEngine engine(script.path());
    testing::internal::CaptureStderr();
    EXPECT_EQ(engine.string("boom"), "undefined");
    EXPECT_EQ(engine.string("noSuchFunction", {"x"}), "undefined");
    std::string log = testing::internal::GetCapturedStderr();
    // One line for the throw and one for the missing function: a failed call is reported once, not
    // again while its answer is converted.
    EXPECT_EQ(countLines(log, "Tarvish core JS error: "), "2") << log;
    EXPECT_NE(log.find("TypeError: bad thing"), std::string::npos) << log;
    EXPECT_EQ(engine.version(), "1") << "the engine keeps working after an exception";
}

TEST(CoreEngine, MissingScriptIsLoggedWithItsPathAndEverythingFallsBack) {
    test::TempDir dir;
    std::string path = dir / "tarvish-core.js";
    testing::internal::CaptureStderr();
    // Built inside the capture because the constructor itself reports the missing file. The exact
    // comparison below also rules out further lines.
    CoreEngine engine(path);
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(log, "Tarvish: core script missing at " + path + "\n");
    EXPECT_FALSE(engine.loaded());
    EXPECT_EQ(engine.version(), "undefined");
    // A second capture separates the error of the bar() call from the message written at
    // construction.
    testing::internal::CaptureStderr();
    EXPECT_EQ(engine.bar("tab"), BarModel::empty());
    log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(countLines(log, "Tarvish core JS error: "), "1") << log;
}

TEST(CoreEngine, ScriptThatFailsToLoadLeavesAWorkingEngine) {
    // The stray semicolon stands where a property is expected, so parsing fails before a statement
    // runs and Tarvish is never defined.
    ScriptFile script("globalThis.Tarvish = { version: '2', ; broken");
    testing::internal::CaptureStderr();
    CoreEngine engine(script.path());
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("Tarvish core JS error: SyntaxError"), std::string::npos) << log;
    // loaded() is true here but false for a missing file, so it does not tell whether the script
    // ran without errors.
    EXPECT_TRUE(engine.loaded());
    testing::internal::CaptureStderr();
    EXPECT_EQ(engine.tools().size(), 0u);
    testing::internal::GetCapturedStderr();
}

// JavaScriptCore learns which thread is the main one from the first engine: WebKit, loaded later
// in the same process, shares that main thread's run loop and would otherwise wait on a GLib
// context that nothing runs.
TEST(CoreEngine, TheFirstEngineNamesTheMainThreadForJavaScriptCore) {
    using Ask = bool (*)();
    // Looked up by its mangled C++ name, WTF::isMainThread(). The cast has to match that
    // signature, and the assertion below stops the test before a null pointer could be called.
    auto isMain = reinterpret_cast<Ask>(::dlsym(RTLD_DEFAULT, "_ZN3WTF12isMainThreadEv"));
    ASSERT_TRUE(isMain) << "JavaScriptCore exports its main-thread question";
    ScriptFile script("globalThis.Tarvish = { version: '1' };");
    CoreEngine engine(script.path());
    EXPECT_TRUE(isMain());
    // Starts as true so that the false expected below can only come from the thread. join()
    // finishes before the value is read.
    bool elsewhere = true;
    std::thread([&] { elsewhere = isMain(); }).join();
    EXPECT_FALSE(elsewhere);
}
