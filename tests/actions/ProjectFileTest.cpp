// Finding and reading a project file with the shipped core script's path check: a file swapped
// for a link between finding it and reading it is not read.
#include "actions/ProjectFile.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "../TestSupport.hpp"
#include "core/CoreEngine.hpp"

namespace tarvish::test {
namespace {

namespace fs = std::filesystem;

std::string shippedScript() { return std::string(TARVISH_SOURCE_DIR) + "/resources/tarvish-core.js"; }

class ProjectFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        writeFile(root + "/src/checkout.ts", "let total = 1;\n");
        writeFile(root + "/.env", "A=1");
        fs::create_directories(outside);
    }
    CoreEngine engine{shippedScript()};
    TempDir top;
    std::string root = top / "shop";
    std::string outside = top / "outside";
};

}  // namespace

TEST_F(ProjectFileTest, AFileSwappedAfterItWasFoundIsNotRead) {
    // The file turns into a link to .env between finding it and reading it.
    auto found = ProjectFile::resolve("src/checkout.ts", root, std::nullopt, engine);
    ASSERT_TRUE(found.ok());
    fs::rename(root + "/src/checkout.ts", root + "/src/moved.ts");
    fs::create_symlink(root + "/.env", root + "/src/checkout.ts");
    auto read = ProjectFile::read(*found, root);
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error().message, "Couldn't read src/checkout.ts.");
    // A folder on the way swapped for a link to a folder outside.
    fs::create_directories(root + "/lib");
    writeFile(root + "/lib/a.ts", "inside");
    writeFile(outside + "/lib/a.ts", "outside");
    auto inLib = ProjectFile::resolve("lib/a.ts", root, std::nullopt, engine);
    ASSERT_TRUE(inLib.ok());
    fs::remove_all(root + "/lib");
    fs::create_directory_symlink(outside + "/lib", root + "/lib");
    EXPECT_FALSE(ProjectFile::read(*inLib, root).ok());
}

}  // namespace tarvish::test
