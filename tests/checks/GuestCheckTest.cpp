// The guest rule check as the mode runs it: every rule holds (the phone's read of a message
// queued mid-turn among them) and none is skipped. The two temporary transcripts are gone
// afterwards.
#include <gtest/gtest.h>
#include <glib.h>
#include <unistd.h>

#include <filesystem>

#include "checks/GuestCheck.hpp"

using namespace tarvish;

namespace {

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t from = 0;
    for (std::size_t end; (end = text.find('\n', from)) != std::string::npos; from = end + 1)
        out.push_back(text.substr(from, end - from));
    return out;
}

// This process's temporary transcripts: another process running the check at the same time
// writes and removes its own.
int leftovers() {
    const std::string pid = std::to_string(getpid()) + "-";
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator(g_get_tmp_dir())) {
        const auto name = e.path().filename().string();
        if (name.rfind("tarvish-stopped-" + pid, 0) == 0 || name.rfind("tarvish-queued-" + pid, 0) == 0) ++n;
    }
    return n;
}

}  // namespace

TEST(GuestCheck, BuiltRulesHoldAndOnlyUnbuiltOnesSkip) {
    const int before = leftovers();
    testing::internal::CaptureStdout();
    auto fails = GuestCheck::selfCheck();
    const auto printed = lines(testing::internal::GetCapturedStdout());
    std::string all;
    for (const auto& f : fails) all += f + "\n";
    EXPECT_TRUE(fails.empty()) << all;
    EXPECT_EQ(printed, std::vector<std::string>{}) << "every rule is built: nothing says it is skipped";
    EXPECT_EQ(leftovers(), before) << "the stopped and queued transcripts are removed after their read";
    EXPECT_TRUE(GuestCheck::selfCheck().empty()) << "a second run holds too: the merge's memory of the late answer is per run";
}
