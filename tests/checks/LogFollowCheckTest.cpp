// The log-follow check's harness: every built rule holds on this build and prints "ok", every
// group whose subsystem is missing says so instead of passing, a broken rule fails the run
// without stopping it, and the temporary folders are gone afterwards.
#include "checks/LogFollowCheck.hpp"

#include <glib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

#include <filesystem>
#include <sstream>

#include "../TestSupport.hpp"

using namespace tarvish;
using LogFollowCheck::Harness;

namespace {

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

std::string tempFolder(const std::string& prefix) {
    return (std::filesystem::path(g_get_tmp_dir()) / (prefix + std::to_string(::getpid()))).string();
}

}  // namespace

TEST(LogFollowCheck, BuiltRulesHoldAndMissingOnesSaySo) {
    std::ostringstream out;
    EXPECT_TRUE(LogFollowCheck::run(std::nullopt, out)) << out.str();
    const auto printed = lines(out.str());
    for (const auto& l : printed) {
        SCOPED_TRACE(l);
        const bool ok = l.rfind("ok   ", 0) == 0;
        const std::string notBuilt = " (not built yet)";
        const bool skipped = l.rfind("skip ", 0) == 0 && l.size() > notBuilt.size() &&
                             l.compare(l.size() - notBuilt.size(), notBuilt.size(), notBuilt) == 0;
        EXPECT_TRUE(ok || skipped);
    }
    for (const char* expected : {"ok   copy: the text", "ok   copy: a project file", "ok   copy: never a secrets file",
                                 "ok   claude: told whether a message came from the iPhone or the computer",
                                 "ok   phone: a key typed on the phone lands in the project's .env.local (TX_TEST_KEY saved to .env.local)",
                                 "ok   Listen Only: a kept pasted message shows without the wrapper",
                                 "ok   Listen Only: once Claude's log has it, the kept copy goes (no double)",
                                 "ok   no Claude Code: starting Claude asks to install it",
                                 "ok   Claude Code there, or another command: no ask",
                                 "ok   Install runs the installer, then the same Claude start",
                                 "skip the outbox rules (not built yet)"})
        EXPECT_NE(std::find(printed.begin(), printed.end(), expected), printed.end()) << expected << "\n" << out.str();
    // The copy rules run before the key rule, the Claude-start rules after listen-only.
    auto at = [&](const std::string& prefix) {
        return std::find_if(printed.begin(), printed.end(), [&](const std::string& l) { return l.find(prefix) != std::string::npos; });
    };
    EXPECT_LT(at("copy: the text"), at("phone: a key typed"));
    EXPECT_LT(at("Listen Only: once"), at("no Claude Code"));
    EXPECT_EQ(printed.back(), "skip the chat-delta rules (not built yet)") << "no sample: the chat-delta step is last";
    EXPECT_FALSE(std::filesystem::exists(tempFolder("tarvish-np-")));
    EXPECT_FALSE(std::filesystem::exists(tempFolder("tarvish-logfollow-")));
}

TEST(LogFollowCheck, TheSampleSectionSkipsOnlyForAnExistingFile) {
    test::TempDir dir;
    std::ostringstream missing;
    LogFollowCheck::run(dir / "none.jsonl", missing);
    EXPECT_EQ(missing.str().find("sample"), std::string::npos);
    test::writeFile(dir / "t.jsonl", "{}\n");
    std::ostringstream given;
    LogFollowCheck::run(dir / "t.jsonl", given);
    EXPECT_EQ(lines(given.str()).back(), "skip the four rules on the sample transcript (not built yet)");
}

TEST(LogFollowCheck, ABrokenRuleFailsTheRunAndTheNextStillPrint) {
    std::ostringstream out;
    {
        Harness h(out);
        h.check(true, "first");
        h.check(false, "second");
        h.skip("third");
        h.check(true, "fourth");
        EXPECT_FALSE(h.result());
        std::filesystem::create_directories(h.projectFolder() + "/shop");
        EXPECT_TRUE(std::filesystem::exists(h.logFolder()));
    }
    EXPECT_EQ(out.str(), "ok   first\nFAIL second\nskip third (not built yet)\nok   fourth\n");
    EXPECT_FALSE(std::filesystem::exists(tempFolder("tarvish-np-")));
    EXPECT_FALSE(std::filesystem::exists(tempFolder("tarvish-logfollow-")));
}

TEST(LogFollowCheck, SharedHelpers) {
    EXPECT_EQ(Harness::b64("ab"), "YWI");     // no padding
    EXPECT_EQ(Harness::b64("\xfb\xff"), "-_8");  // the URL alphabet
    EXPECT_EQ(Harness::b64(""), "");
    auto item = Harness::item(R"({"type":"copy","text":"x"})", "hook");
    ASSERT_TRUE(item);
    EXPECT_EQ(item->id, "c1");
    EXPECT_EQ(item->source, "hook");
    EXPECT_EQ(item->actionType(), "copy");
    EXPECT_FALSE(Harness::item("{not json", "hook"));
    EXPECT_FALSE(Harness::item(R"({"type":"copy"})", "ho\"ok"));
    EXPECT_EQ(JSONValue::parse(Harness::line({{"type", "user"}, {"uuid", "new-1"}})),
              JSONValue::parse(R"({"type":"user","uuid":"new-1"})"));
    EXPECT_EQ(Harness::line({{"a", 1}}).find('\n'), std::string::npos);
}
