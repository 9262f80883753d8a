// The commands Claude runs in a tab to reach its bar: every `tarvish <command>` that the shipped
// texts tell Claude to run exists, with its `tarvish help <command>`, and each request kind has
// its command. (What the commands do against a running application is tested with the
// application, in tests/app/BarCommandsEndToEndTest.cpp.)
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "../TestSupport.hpp"
#include "platform/Shell.hpp"

namespace tarvish {
namespace {

const std::string toolPath = std::string(TARVISH_BUILD_DIR) + "/tarvish";

std::string fileText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

ShellResult help(const std::string& command) { return Shell::runArgv({toolPath, "help", command}, std::nullopt, std::nullopt, {}, 20); }

// Every command a shipped text names in backquotes ("`tarvish propose`", "`tarvish help propose`")
// is one the tool has, and its help says how to call it.
TEST(BarCommandsHelp, EveryCommandTheShippedTextsNameExists) {
    const std::string resources = std::string(TARVISH_SOURCE_DIR) + "/resources";
    const std::vector<std::string> texts = {resources + "/tarvish-core.js",
                                            resources + "/integration/claude-commands/tarvish.md"};
    const std::regex named("`tarvish ([a-z][a-z-]*)(?: ([a-z][a-z-]*))?");
    std::set<std::string> commands;
    for (const auto& path : texts) {
        const std::string text = fileText(path);
        ASSERT_FALSE(text.empty()) << path;
        for (std::sregex_iterator m(text.begin(), text.end(), named), end; m != end; ++m) {
            std::string command = (*m)[1];
            if (command == "help" && (*m)[2].matched) command = (*m)[2];
            commands.insert(command);
        }
    }
    // The texts tell Claude of the bar's main commands (so the search above found them).
    for (const char* expected : {"ask", "propose", "suggest", "bar", "share"}) EXPECT_TRUE(commands.count(expected)) << expected;
    for (const auto& command : commands) {
        SCOPED_TRACE(command);
        if (command == "help") {
            EXPECT_EQ(Shell::runArgv({toolPath, "help"}, std::nullopt, std::nullopt, {}, 20).status, 0);
            continue;
        }
        auto r = help(command);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out.rfind("usage: tarvish " + command, 0), 0u) << r.out;
    }
}

// Each request kind Claude may send from a tab has its command; the list names them all; an
// unknown one is refused.
TEST(BarCommandsHelp, EachRequestKindHasACommandWithHelp) {
    auto list = Shell::runArgv({toolPath, "help"}, std::nullopt, std::nullopt, {}, 20);
    ASSERT_EQ(list.status, 0);
    for (const char* command : {"ask", "propose", "propose-batch", "suggest", "step", "bar", "open-session", "update", "share"}) {
        SCOPED_TRACE(command);
        EXPECT_NE(list.out.find(std::string("  ") + command + " "), std::string::npos) << list.out;
        auto r = help(command);
        EXPECT_EQ(r.status, 0);
        EXPECT_NE(r.out.find("Prints"), std::string::npos) << "says what it prints:\n" << r.out;
    }
    auto unknown = help("propse");
    EXPECT_EQ(unknown.status, 2);
    EXPECT_NE(unknown.err.find("no command propse"), std::string::npos);
}

}  // namespace
}  // namespace tarvish
