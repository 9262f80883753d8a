// The login shell's command line and environment, per shell, and what extra environment may set.
#include "sessions/SessionEnvironment.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

using namespace tarvish;

namespace {

// Turns the "NAME=value" entries into a map. Each entry is split at its first '=', so a value may
// hold further ones, and if a name came twice the later entry would win. Reading a missing name
// with [] gives "" and adds it, so the tests check absence with count().
std::map<std::string, std::string> envOf(const ShellLaunch& l) {
    std::map<std::string, std::string> m;
    for (const auto& e : l.env) {
        auto eq = e.find('=');
        m[e.substr(0, eq)] = e.substr(eq + 1);
    }
    return m;
}

// The inherited list mixes ordinary variables (PATH, HOME, LANG) with ones a new session must not
// keep, among them an older session's id and socket, so the tests can tell kept, removed and
// replaced values apart.
SessionEnvironment::Inputs inputs(std::string shell) {
    SessionEnvironment::Inputs in;
    in.inherited = {"PATH=/usr/bin:/bin", "HOME=/home/u",    "CLAUDECODE=1",         "CLAUDE_CODE_ENTRYPOINT=cli",
                    "TERM_SESSION_ID=x",  "TARVISH_SESSION=old", "TARVISH_SOCKET=/old", "LANG=de_DE.UTF-8"};
    in.shell = std::move(shell);
    in.integrationDir = "/res/integration";
    in.socketPath = "/run/mac-1.sock";
    in.sessionId = "0f0e";
    return in;
}

}  // namespace

TEST(SessionEnvironment, EachShellGetsItsStartUpFiles) {
    struct Row {
        const char* shell;
        std::vector<std::string> args;
        std::optional<std::string> argv0;
        std::string path;
        std::optional<std::string> zdotdir;
    };
    // zsh and fish start as login shells, with -il and a dash before argv[0]. bash reads --rcfile
    // only when it is interactive and not a login shell, so its row has neither -l nor an argv0.
    // Only fish is expected to have the integration's bin folder in PATH at launch.
    const Row rows[] = {
        {"/usr/bin/zsh", {"-il"}, "-zsh", "/usr/bin:/bin", "/res/integration/shell/zsh"},
        {"/bin/bash", {"--rcfile", "/res/integration/shell/bashrc", "-i"}, std::nullopt, "/usr/bin:/bin", std::nullopt},
        {"/usr/bin/fish", {"-il"}, "-fish", "/res/integration/bin:/usr/bin:/bin", std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.shell);
        auto launch = SessionEnvironment::build(inputs(row.shell));
        EXPECT_EQ(launch.shell, row.shell);
        EXPECT_EQ(launch.args, row.args);
        EXPECT_EQ(launch.argv0, row.argv0);
        auto env = envOf(launch);
        EXPECT_EQ(env["PATH"], row.path);
        // count() has to come before [], which would add an empty ZDOTDIR and make "not set" look
        // like "set to nothing".
        EXPECT_EQ(env.count("ZDOTDIR") ? std::optional(env["ZDOTDIR"]) : std::nullopt, row.zdotdir);
    }
}

TEST(SessionEnvironment, CleansInheritedVariablesAndSetsTarvishOnes) {
    auto env = envOf(SessionEnvironment::build(inputs("/bin/bash")));
    EXPECT_EQ(env.count("CLAUDECODE"), 0u);
    EXPECT_EQ(env.count("CLAUDE_CODE_ENTRYPOINT"), 0u);
    EXPECT_EQ(env.count("TERM_SESSION_ID"), 0u);
    EXPECT_EQ(env["TARVISH_SESSION"], "0f0e");
    EXPECT_EQ(env["TARVISH_SOCKET"], "/run/mac-1.sock");
    EXPECT_EQ(env["TARVISH_HOME"], "/res/integration");
    EXPECT_EQ(env["TARVISH_HOST"], "mac");
    EXPECT_EQ(env["TERM"], "xterm-256color");
    EXPECT_EQ(env["COLORTERM"], "truecolor");
    EXPECT_EQ(env["TERM_PROGRAM"], "Tarvish");
    EXPECT_EQ(env["LANG"], "de_DE.UTF-8");
    EXPECT_EQ(env["HOME"], "/home/u");
}

// build() leaves refused names out without failing; checkExtra() is the call that reports them.
// zsh is used because its launch sets ZDOTDIR itself, so the extra one has a value to compete
// with.
TEST(SessionEnvironment, ExtraEnvironmentCannotChangeHowThingsStart) {
    auto in = inputs("/usr/bin/zsh");
    in.extraEnv = {{"LANG", "fr_FR.UTF-8"},   {"API_URL", "http://x"}, {"LD_PRELOAD", "/tmp/evil.so"},
                   {"PATH", "/tmp/evil"},     {"BASH_ENV", "/tmp/x"},   {"ZDOTDIR", "/tmp/z"},
                   {"TARVISH_SESSION", "x"},  {"BASH_FUNC_ls%%", "() { :; }"}, {"PROMPT_COMMAND", "x"}};
    auto env = envOf(SessionEnvironment::build(in));
    EXPECT_EQ(env["LANG"], "fr_FR.UTF-8");
    EXPECT_EQ(env["API_URL"], "http://x");
    EXPECT_EQ(env.count("LD_PRELOAD"), 0u);
    EXPECT_EQ(env.count("BASH_ENV"), 0u);
    EXPECT_EQ(env.count("PROMPT_COMMAND"), 0u);
    EXPECT_EQ(env.count("BASH_FUNC_ls%%"), 0u);
    EXPECT_EQ(env["PATH"], "/usr/bin:/bin");
    EXPECT_EQ(env["ZDOTDIR"], "/res/integration/shell/zsh");
    // The refused ZDOTDIR must not come through under this other name either.
    EXPECT_EQ(env.count("TARVISH_USER_ZDOTDIR"), 0u);
    EXPECT_EQ(env["TARVISH_SESSION"], "0f0e");

    struct Row {
        std::string name;
        bool refused;
    };
    // Names are matched with care: ENV is refused but NODE_ENV is not, though it ends the same
    // way. "A=B" can't be a name, since the entry "A=B=x" would be read as A with the value "B=x".
    const Row rows[] = {{"LD_PRELOAD", true},     {"LD_LIBRARY_PATH", true}, {"LD_AUDIT", true}, {"BASH_ENV", true},
                        {"ENV", true},            {"PROMPT_COMMAND", true},  {"ZDOTDIR", true},  {"PATH", true},
                        {"TARVISH_SOCKET", true}, {"BASH_FUNC_f%%", true},   {"A=B", true},      {"", true},
                        {"1X", true},             {"SHELLOPTS", true},       {"LANG", false},    {"NODE_ENV", false},
                        {"OPENAI_API_KEY", false}, {"_x1", false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(SessionEnvironment::refusedName(row.name), row.refused);
    }
    // One refused name fails the whole set, and the message names it although NODE_ENV beside it
    // is allowed.
    auto refused = SessionEnvironment::checkExtra({{"NODE_ENV", "dev"}, {"LD_PRELOAD", "x"}});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message,
              "LD_PRELOAD can't be set for a terminal, because it changes how programs or the shell start.");
    EXPECT_TRUE(SessionEnvironment::checkExtra({{"NODE_ENV", "dev"}}));
}
