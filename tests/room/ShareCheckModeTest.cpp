// The share check mode as the command line runs it, with the shipped script and real git: it
// passes run after run, never touches the user's chats, and a script that lets environment
// files through fails it while every later rule still prints its line.
#include <gtest/gtest.h>

#include "../TestSupport.hpp"
#include "../support/HeadlessApp.hpp"
#include "platform/Shell.hpp"

namespace tarvish::test {
namespace {

ShellResult checkShare(const TempDir& home, const std::map<std::string, std::string>& more = {}) {
    return runHeadlessApp(home, {"--check-share"}, 180, more);
}

size_t lines(const std::string& text, const std::string& lead) {
    size_t n = 0;
    for (size_t at = 0; (at = text.find("\n" + lead, at)) != std::string::npos; ++at) ++n;
    return n + (text.rfind(lead, 0) == 0);
}

TEST(ShareCheckMode, PassesTwiceAndLeavesTheUsersChatsAlone) {
    TempDir home;
    const std::string mine = R"({"turn":4,"shares":[]})";
    writeFile(home / "data/asked/real-chat.shares.json", mine);
    auto first = checkShare(home);
    auto second = checkShare(home);
    EXPECT_EQ(first.status, 0) << first.out << first.err;
    EXPECT_EQ(second.status, 0) << second.out;
    EXPECT_EQ(first.out, second.out) << "each run uses keys of its own";
    EXPECT_EQ(lines(first.out, "FAIL "), 0u);
    EXPECT_NE(first.out.find("ok   shared: the file part and the diff ride along"), std::string::npos) << first.out;
    EXPECT_EQ(readFile(home / "data/asked/real-chat.shares.json"), mine);
}

TEST(ShareCheckMode, AScriptThatSharesEnvironmentFilesFails) {
    TempDir home;
    writeFile(home / "repo/resources/tarvish-core.js",
              readFile(TARVISH_SOURCE_DIR "/resources/tarvish-core.js") +
                  "\nglobalThis.Tarvish.sharePathCheck = function () { return '{\"ok\":true}'; };\n");
    auto good = checkShare(home);
    auto run = checkShare(home, {{"TARVISH_REPO", home / "repo"}});
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_NE(run.out.find("FAIL refused: .env"), std::string::npos) << run.out;
    EXPECT_EQ(lines(run.out, "ok   ") + lines(run.out, "FAIL "), lines(good.out, "ok   ")) << "every rule still prints";
}

}  // namespace
}  // namespace tarvish::test
