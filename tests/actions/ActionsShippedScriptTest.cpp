// The copy and key actions over the shipped core script (not a stand-in): its secret finder,
// its rule of which files stay private, and its environment-file editing.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "ActionsHarness.hpp"

using namespace tarvish;
using namespace tarvish::test;

namespace {

// Calls start() directly instead of the base SetUp, which would open the session over the stub
// script.
class ActionsShippedScriptTest : public ActionsFixture {
protected:
    void SetUp() override { start(shippedScript()); }
};

}  // namespace

TEST_F(ActionsShippedScriptTest, CopyRefusesSecretsAndPrivateFiles) {
    // Without a loaded script the failures below would say nothing about its rules.
    ASSERT_TRUE(engine().loaded());
    writeFile(project / "notes.md", "# notes\nrun npm test\n");
    writeFile(project / ".env.local", "A=1\n");
    // The key is put together from 8 + 40 + 1 = 49 characters, so the source itself holds no
    // complete key.
    writeFile(project / "src/client.js", "const apiKey = \"sk-proj-" + std::string(40, 'a') + "1\";\n");
    auto copied = run(JSONValue::object({{"type", "copy"}, {"file", "notes.md"}}));
    ASSERT_TRUE(copied.ok()) << failure(copied);
    EXPECT_EQ(message(copied), "Copied notes.md");
    EXPECT_EQ(clipboardText, "# notes\nrun npm test\n");
    // A=1 is no secret in itself: the file is refused for its name, while client.js below is
    // refused for what it holds.
    EXPECT_EQ(failure(run(JSONValue::object({{"type", "copy"}, {"file", ".env.local"}}))),
              "Environment files hold secrets, so they aren't shared.");
    EXPECT_EQ(failure(run(JSONValue::object({{"type", "copy"}, {"file", "src/client.js"}}))),
              "src/client.js holds an OpenAI key, so it isn't copied.");
}

TEST_F(ActionsShippedScriptTest, KeysAreWrittenIntoTheEnvironmentFile) {
    writeFile(project / ".env.local", "# local settings\nOTHER=keep me\n");
    ::chmod((project / ".env.local").c_str(), 0640);
    BarItem item;
    item.id = "c:key";
    ui->setMode(SessionUI::Mode::forAction({item, "TX_TEST_KEY"}));
    ui->secret.set("kx7pv2");
    auto saved = run(JSONValue::object({{"type", "envValue"}}));
    ASSERT_TRUE(saved.ok()) << failure(saved);
    EXPECT_EQ(message(saved), "TX_TEST_KEY saved to .env.local");
    std::string text = readFile(project / ".env.local");
    // Looks for each piece instead of comparing the whole text, which leaves the script free in
    // where it puts the new line. The comment and the other key must survive.
    EXPECT_NE(text.find("TX_TEST_KEY=kx7pv2"), std::string::npos) << text;
    EXPECT_NE(text.find("OTHER=keep me"), std::string::npos) << text;
    EXPECT_NE(text.find("# local settings"), std::string::npos) << text;
    struct stat st {};
    ::stat((project / ".env.local").c_str(), &st);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    // A name with spaces can't be a variable name. The card is opened again with a new value
    // because the successful save cleared the old one, and the last check shows the file unchanged
    // byte for byte.
    ui->setMode(SessionUI::Mode::forAction({item, "NOT A NAME"}));
    ui->secret.set("x");
    EXPECT_EQ(failure(run(JSONValue::object({{"type", "envValue"}}))), "Enter a valid variable name");
    EXPECT_EQ(readFile(project / ".env.local"), text);
}
