// Saving an environment key's value from the open action card: to a project file or through a
// command. (The keyring destination runs against a real keyring in tests/keyring.)
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "ActionsHarness.hpp"
#include "platform/Paths.hpp"

using namespace tarvish;
using namespace tarvish::test;

namespace {

// The same text is typed in SetUp, expected in the saved files and searched for in the trace log,
// so it has to be a string that nothing else would write there.
constexpr const char* typedValue = "v-9f8e7d6c5b";

// Every test starts with the card for API_KEY open and a value typed into ui->secret. The action
// that save() runs carries neither, so the name and the value come from the session's UI state.
class ActionsEnvTest : public ActionsFixture {
protected:
    // The base SetUp must run first: it opens the session and sets ui, which the following lines
    // use.
    void SetUp() override {
        ActionsFixture::SetUp();
        BarItem item;
        item.id = "c:key";
        ui->setMode(SessionUI::Mode::forAction({item, "API_KEY"}));
        ui->secret.set(typedValue);
    }
    // Without an argument the action has no destination member at all, and the key then goes to
    // .env.local in the project.
    Actions::Outcome save(std::optional<JSONValue> destination = std::nullopt) {
        JSONValue action = JSONValue::object({{"type", "envValue"}});
        if (destination) action = action.with("destination", *destination);
        return run(action);
    }
    // Gives the permission bits with setuid, setgid and sticky, without the file type. If stat
    // fails, the zeroed struct gives 0, which matches none of the expected modes.
    static unsigned modeOf(const std::string& path) {
        struct stat st {};
        ::stat(path.c_str(), &st);
        return st.st_mode & 07777;
    }
};

JSONValue file(const std::string& name) { return JSONValue::object({{"kind", "dotenv"}, {"file", name}}); }

}  // namespace

TEST_F(ActionsEnvTest, NoOpenCardIsNoValue) {
    // The typed value from SetUp is still there, so it is the closed card alone that makes the
    // save fail.
    ui->setMode(SessionUI::Mode::idle());
    EXPECT_EQ(failure(save()), "No value");
}

TEST_F(ActionsEnvTest, ANewFileIsMadePrivateAndTheTypedValueCleared) {
    auto outcome = save();
    ASSERT_TRUE(outcome.ok()) << failure(outcome);
    EXPECT_EQ(message(outcome), "API_KEY saved to .env.local");
    EXPECT_EQ(readFile(project / ".env.local"), std::string("API_KEY=") + typedValue + "\n");
    EXPECT_EQ(modeOf(project / ".env.local"), 0600u);
    EXPECT_EQ(ui->secret.get(), "");
    EXPECT_EQ(scriptCalls("upsertDotenv")[0][1].string(), "(none)") << "no file is passed as null";
}

// The mode 0640 differs from the 0600 a new file gets, so a save that made the file afresh would
// show. API_KEY is replaced in its place after OTHER, and the message names just the last part of
// the path.
TEST_F(ActionsEnvTest, ReplacingKeepsTheFilesModeAndOtherLines) {
    project.make("config");
    writeFile(project / "config/.env", "OTHER=1\nAPI_KEY=old\n");
    ::chmod((project / "config/.env").c_str(), 0640);
    auto outcome = save(file("config/.env"));
    ASSERT_TRUE(outcome.ok()) << failure(outcome);
    EXPECT_EQ(message(outcome), "API_KEY saved to .env");
    EXPECT_EQ(readFile(project / "config/.env"), std::string("OTHER=1\nAPI_KEY=") + typedValue + "\n");
    EXPECT_EQ(modeOf(project / "config/.env"), 0640u);
}

TEST_F(ActionsEnvTest, RefusedSavesLeaveEverythingAsItWasAndKeepTheTypedValue) {
    TempDir outside;
    writeFile(outside / "target.env", "KEEP=1\n");
    std::filesystem::create_symlink(outside / "target.env", project / "linked.env");
    // The byte 0xe9 followed by a line feed is not valid UTF-8, so the file can't be read as text.
    writeFile(project / "latin1.env", "NAME=caf\xe9\n");
    writeFile(project / "kept.env", "A=1\n");
    // Opening a FIFO for reading normally waits for a writer, and none ever comes here, so the
    // save has to refuse it without waiting.
    ASSERT_EQ(::mkfifo((project / "pipe.env").c_str(), 0600), 0);
    // Reading this would never end. As the link also leads out of the project, the expected
    // failure is the one about location, not the one about reading.
    std::filesystem::create_symlink("/dev/zero", project / "zero.env");
    writeFile(project / "big.env", "A=" + std::string(2'000'000, 'x') + "\n");
    // This link lies outside the temporary folders, so the test removes it itself at the end;
    // create_symlink throws if one is still there.
    std::filesystem::create_symlink(outside / "target.env", Paths::home() + "/linked-out.env");
    struct Row {
        const char* name;
        JSONValue destination;
        std::string failure;
        std::string value = typedValue;
        std::optional<std::string> scriptAnswer = std::nullopt;  // what upsertDotenv answers instead
    } rows[] = {
        {"up and out", file("../outside.env"), "Tarvish only saves keys to files inside the project."},
        {"home folder, not an env file", file("~/.bashrc-tarvish-test"), "Tarvish only saves keys to files inside the project."},
        {"the home folder itself", file("~"), "Tarvish only saves keys to files inside the project."},
        {"a home env file through a link that leaves", file("~/linked-out.env"),
         "Tarvish only saves keys to files inside the project."},
        {"a FIFO", file("pipe.env"), "Couldn't read pipe.env, so the key isn't saved."},
        {"a link to /dev/zero", file("zero.env"), "Tarvish only saves keys to files inside the project."},
        {"an oversized file", file("big.env"), "Couldn't read big.env, so the key isn't saved."},
        {"absolute elsewhere", file(outside / "new.env"), "Tarvish only saves keys to files inside the project."},
        {"a link that leaves", file("linked.env"), "Tarvish only saves keys to files inside the project."},
        {"no such folder", file("nowhere/.env"), "The folder for .env doesn't exist."},
        {"not text", file("latin1.env"), "Couldn't read latin1.env, so the key isn't saved."},
        {"a line break in the value", file("kept.env"), "A key can't hold a line break.", "a\nEVIL=1"},
        {"the script gives nothing", file("kept.env"), "Couldn't update kept.env.", typedValue, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ui->secret.set(row.value);
        // Set again for every row, also when there is no answer, so that one row's answer doesn't
        // carry over to the next.
        engine().string("setDotenvAnswer", {CoreEngine::Arg(row.scriptAnswer)});
        EXPECT_EQ(failure(save(row.destination)), row.failure);
        EXPECT_EQ(ui->secret.get(), row.value) << "the typed value stays after a failure";
    }
    EXPECT_EQ(readFile(outside / "target.env"), "KEEP=1\n");
    EXPECT_FALSE(std::filesystem::exists(outside / "new.env"));
    EXPECT_FALSE(std::filesystem::exists(project.path() + "/../outside.env"));
    EXPECT_EQ(readFile(project / "latin1.env"), "NAME=caf\xe9\n");
    // Covers the last two rows: neither the value with EVIL=1 on its second line nor the empty
    // script answer changed the file.
    EXPECT_EQ(readFile(project / "kept.env"), "A=1\n");
    EXPECT_FALSE(std::filesystem::exists(Paths::home() + "/.bashrc-tarvish-test"));
    std::filesystem::remove(Paths::home() + "/linked-out.env");
}

// An environment file in the home folder is a place users keep keys; named "~/...", with an env
// file's name, and only where it really lies inside the home folder.
TEST_F(ActionsEnvTest, AHomeEnvFileIsAllowed) {
    const std::string home = Paths::home();
    // A save doesn't create missing folders, so the one for prod.env has to exist beforehand.
    std::filesystem::create_directories(home + "/.config/tarvish-test");
    for (const char* name : {"~/.env", "~/.env.tarvish-test", "~/.config/tarvish-test/prod.env"}) {
        SCOPED_TRACE(name);
        auto outcome = save(file(name));
        ASSERT_TRUE(outcome.ok()) << failure(outcome);
        // Dropping the "~" leaves the slash: "~/.env" becomes the home folder followed by "/.env".
        const std::string path = home + std::string(name).substr(1);
        EXPECT_EQ(readFile(path), std::string("API_KEY=") + typedValue + "\n");
        EXPECT_EQ(modeOf(path), 0600u);
        std::filesystem::remove(path);
        // A successful save clears the typed value, so it is typed again for the next name.
        ui->secret.set(typedValue);
    }
    std::filesystem::remove_all(home + "/.config/tarvish-test");
}

TEST_F(ActionsEnvTest, CommandDestinationGetsTheValueOnItsInput) {
    auto added = save(JSONValue::object({{"kind", "command"}, {"command", "cat > got.txt"}}));
    ASSERT_TRUE(added.ok()) << failure(added);
    EXPECT_EQ(message(added), "API_KEY added");
    // The relative got.txt lands in the project, so the command runs there. The exact match also
    // shows that no line break is added to the value.
    EXPECT_EQ(readFile(project / "got.txt"), typedValue);

    // What a failing command prints is shown, without the value even when it echoes it.
    ui->secret.set(typedValue);
    // A failed save keeps the typed value, so the two commands after this one need no retyping.
    // Error output is shown first, then standard output, and the exit code when nothing was
    // printed.
    auto echoed = save(JSONValue::object({{"kind", "command"}, {"command", "echo \"bad key: $(cat)\" >&2; exit 3"}}));
    EXPECT_EQ(failure(echoed), "bad key: •••");
    auto quiet = save(JSONValue::object({{"kind", "command"}, {"command", "echo 'only stdout'; exit 1"}}));
    EXPECT_EQ(failure(quiet), "only stdout");
    auto silent = save(JSONValue::object({{"kind", "command"}, {"command", "exit 4"}}));
    EXPECT_EQ(failure(silent), "Command failed (4)");
}

TEST_F(ActionsEnvTest, TheValueNeverReachesTheTraceLog) {
    ASSERT_TRUE(save().ok());
    save(file("../outside.env"));
    // Only the value is looked for, so the log may still name the key or the file.
    EXPECT_EQ(readFile(Paths::logFile()).find(typedValue), std::string::npos);
}
