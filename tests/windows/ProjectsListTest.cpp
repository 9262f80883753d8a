// Which remembered projects are offered: a folder the application may look at only while it
// exists; a folder the privacy rule forbids always, and never looked at.
#include "windows/ProjectsList.hpp"

#include <gtest/gtest.h>

#include <set>

using namespace tarvish;

TEST(ProjectsList, OfferedByThePrivacyRuleAndTheFileSystem) {
    const std::vector<std::string> remembered = {"/p/tab/app", "/p/tab/gone", "/far/old-site", "/home/me/Desktop/site"};
    const std::set<std::string> allowed = {"/p/tab/app", "/p/tab/gone"};
    const std::set<std::string> onDisk = {"/p/tab/app"};
    std::vector<std::string> looked;
    auto mayLook = [&](const std::string& p) { return allowed.count(p) > 0; };
    auto exists = [&](const std::string& p) {
        looked.push_back(p);
        return onDisk.count(p) > 0;
    };
    EXPECT_EQ(ProjectsList::shown(remembered, mayLook, exists),
              (std::vector<std::string>{"/p/tab/app", "/far/old-site", "/home/me/Desktop/site"}));
    EXPECT_EQ(looked, (std::vector<std::string>{"/p/tab/app", "/p/tab/gone"})) << "a forbidden folder is never looked at";
    EXPECT_TRUE(ProjectsList::shown({}, mayLook, exists).empty());
}

TEST(ProjectsList, NamesAndShortPaths) {
    EXPECT_EQ(ProjectsList::title("/home/me/code/shop-api"), "shop-api");
    EXPECT_EQ(ProjectsList::title("/home/me/code/shop-api/"), "shop-api");
    EXPECT_EQ(ProjectsList::shortPath("/home/me/code/shop-api", "/home/me"), "~/code/shop-api");
    EXPECT_EQ(ProjectsList::shortPath("/srv/site", "/home/me"), "/srv/site");
    EXPECT_EQ(ProjectsList::shortPath("/home/me/x/home/me", "/home/me"), "~/x~") << "every occurrence";
}

// Three 220-pixel columns fit in 692 pixels (two gaps of 16), four in 928.
TEST(ProjectsList, CardColumnsForAWidth) {
    const std::pair<double, int> rows[] = {{0, 1}, {219, 1}, {456, 2}, {691, 2}, {692, 3}, {927, 3}, {928, 4}, {988, 4}};
    for (const auto& [width, want] : rows) {
        SCOPED_TRACE(width);
        EXPECT_EQ(ProjectsList::columns(width), want);
    }
}
