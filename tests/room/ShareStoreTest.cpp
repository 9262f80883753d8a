// The share store over its files, and the building of parts with the shipped core script:
// every refusal sentence, the reading that refuses pipes and huge files (swapped links are
// actions/ProjectFileTest's), the checks that fail closed, and the native floor under the
// script's secret check.
#include "room/ShareStore.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "../TestSupport.hpp"
#include "../support/CoreScriptErrors.hpp"
#include "core/CoreEngine.hpp"
#include "platform/MainQueue.hpp"
#include "platform/Paths.hpp"
#include "platform/ProcessMode.hpp"
#include "platform/Text.hpp"
#include "transcript/ChatFiles.hpp"
#include "room/RoomStore.hpp"

namespace tarvish::test {
namespace {

namespace fs = std::filesystem;

std::string shippedScript() { return std::string(TARVISH_SOURCE_DIR) + "/resources/tarvish-core.js"; }

// A made-up key assembled at run time, so that no key-shaped text sits in the sources.
std::string fakeKey() { return std::string("sk-") + "ant-" + "api03-" + "Zq7m2k9t4w1p6r3v8n5x0c2b7h4"; }

SharedPart part(const std::string& id, std::optional<std::string> group = std::nullopt, std::optional<std::string> kind = std::nullopt) {
    SharedPart p;
    p.id = id;
    p.by = "claude";
    p.to = "grok";
    p.text = "x";
    p.at = 1'800'000'000.5;
    p.group = std::move(group);
    p.kind = std::move(kind);
    return p;
}

class ShareStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(Paths::tarvishDir());  // the trace log's folder
        ChatFiles::useFolder(dir / "asked");
    }
    void TearDown() override {
        MainQueue::drain();
        ShareStore::flush();  // the folder goes with the test
        ChatFiles::useFolder("");
        ShareStore::picture.reset();
        ProcessMode::setPicturesOnly(false);
    }
    // A chat key no other test has used (the store caches every chat for the process).
    static std::string newKey() { return "share-test-" + Text::newUuid(); }
    TempDir dir;
    ShareStore& store = ShareStore::shared();
};

TEST_F(ShareStoreTest, FilesReadWriteAndLimits) {
    const std::string empty = newKey();
    EXPECT_EQ(store.load(empty), ShareStore::File{});
    CoreEngine engine(shippedScript());
    EXPECT_EQ(store.block(empty, "grok", engine), "");

    // "shares" without "turn" reads as empty; the next add writes turn 0 and the new part alone.
    const std::string noTurn = newKey();
    writeFile(ShareStore::url(noTurn), R"({"shares":[{"id":"old","by":"you","to":"grok","text":"x","at":1,"turn":0}]})");
    EXPECT_TRUE(store.load(noTurn).shares.empty());
    store.add(noTurn, part("new"));
    ShareStore::flush();
    auto written = JSONValue::parse(readFile(ShareStore::url(noTurn)));
    ASSERT_TRUE(written);
    EXPECT_EQ(written->numberAt("turn"), 0);
    EXPECT_EQ((*written)["shares"]->arrayItems()->size(), 1u);

    const std::string many = newKey();
    for (int i = 1; i <= 101; ++i) store.add(many, part("p" + std::to_string(i)));
    const auto kept = store.load(many).shares;
    ASSERT_EQ(kept.size(), 100u);
    EXPECT_EQ(kept.front().id, "p2");
    EXPECT_EQ(kept.back().id, "p101");

    const std::string turns = newKey();
    for (int i = 0; i < 3; ++i) store.advanceTurn(turns);
    ShareStore::flush();
    EXPECT_EQ(JSONValue::parse(readFile(ShareStore::url(turns))), JSONValue::object({{"turn", 3}, {"shares", JSONValue::Array{}}}));

    MainQueue::drain();
    int changes = store.changes.get();
    store.advanceTurn(turns);
    EXPECT_EQ(store.changes.get(), changes) << "published after the current work";
    MainQueue::drain();
    EXPECT_EQ(store.changes.get(), changes + 1);
}

// Saves change the store at once and reach the disk behind it: after a flush every chat's file
// holds the chat's latest state, and a store opened afresh reads the same, before the flush too.
TEST_F(ShareStoreTest, SavedChatsReachTheDiskBehindTheStore) {
    struct Row {
        const char* name;
        std::function<void(const std::string& key)> change;
    };
    const std::vector<Row> rows = {
        {"many turns", [&](const std::string& key) { for (int i = 0; i < 20; ++i) store.advanceTurn(key); }},
        {"parts and turns mixed",
         [&](const std::string& key) {
             for (int i = 0; i < 5; ++i) {
                 store.add(key, part("p" + std::to_string(i)));
                 store.advanceTurn(key);
             }
         }},
        {"a whole file saved twice", [&](const std::string& key) {
             store.save(key, {4, {part("gone")}});
             store.save(key, {9, {part("kept", "g")}});
         }}};
    std::vector<std::string> keys;
    for (const auto& row : rows) {
        keys.push_back(newKey());
        row.change(keys.back());
    }
    ShareStore early;
    for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(early.load(keys[i]), store.load(keys[i])) << rows[i].name << ": what waits is read";

    ShareStore::flush();
    ShareStore reopened;
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].name);
        const auto state = store.load(keys[i]);
        EXPECT_EQ(JSONValue::parse(readFile(ShareStore::url(keys[i]))), state.json());
        EXPECT_EQ(reopened.load(keys[i]), state);
    }
    EXPECT_EQ(store.load(keys[0]).turn, 20);
    EXPECT_EQ(store.load(keys[1]).shares.size(), 5u);
    EXPECT_EQ(store.load(keys[2]).shares.front().id, "kept");
    for (const auto& entry : fs::directory_iterator(dir / "asked"))
        EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos) << "no temporary file is left";
}

// A process that ends right after its saves still leaves every chat's file on disk. The saves run
// in a fresh process (the test binary started again), which exits at once.
TEST(ShareStoreExit, SavesStillWaitingLandWhenTheProcessExits) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    constexpr const char* folderVariable = "TARVISH_TEST_EXIT_FOLDER";
    std::optional<TempDir> made;  // in the parent only; the child writes into the parent's
    if (!std::getenv(folderVariable)) {
        made.emplace();
        ::setenv(folderVariable, made->path().c_str(), 1);
    }
    const std::string folder = std::string(std::getenv(folderVariable)) + "/asked";
    constexpr int chats = 60;
    auto key = [](int i) { return "exit-" + std::to_string(i); };
    EXPECT_EXIT(
        {
            ChatFiles::useFolder(folder);
            for (int i = 0; i < chats; ++i) ShareStore::shared().save(key(i), {i, {part("p" + std::to_string(i))}});
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    ::unsetenv(folderVariable);
    ChatFiles::useFolder(folder);
    for (int i = 0; i < chats; ++i) {
        SCOPED_TRACE(key(i));
        const auto written = JSONValue::parse(readFile(ShareStore::url(key(i))));
        EXPECT_EQ(written ? ShareStore::File::from_json(*written) : std::nullopt, (ShareStore::File{i, {part("p" + std::to_string(i))}}));
    }
    ChatFiles::useFolder("");
}

TEST_F(ShareStoreTest, PartsRoundTripAndUnreadableFiles) {
    SharedPart full = part("a", "g", "file");
    full.path = "src/x.ts";
    full.from = 10;
    full.to_line = 80;
    full.note = "why";
    full.cut = 400;
    full.title = "t";
    full.turn = 7;
    const SharedPart bare = part("b");
    for (const auto& p : {full, bare}) EXPECT_EQ(SharedPart::from_json(p.json()), p);
    const std::string text = bare.json().json();
    for (const char* absent : {"path", "from", "to_line", "note", "cut", "kind", "title", "group"})
        EXPECT_EQ(text.find("\"" + std::string(absent) + "\""), std::string::npos) << absent;

    struct Row {
        const char* name;
        std::string bytes;
    };
    const std::vector<Row> unreadable = {
        {"not JSON", "{"},
        {"a part without text", R"({"turn":1,"shares":[{"id":"x","by":"you","to":"grok","at":1,"turn":0}]})"},
        {"a fraction in an integer", R"({"turn":1,"shares":[{"id":"x","by":"you","to":"grok","text":"","at":1,"turn":0.5}]})"},
        {"a number for a text", R"({"turn":1,"shares":[{"id":"x","by":"you","to":"grok","text":"","at":1,"turn":0,"path":3}]})"},
        {"\"at\" as a date string", R"({"turn":1,"shares":[{"id":"x","by":"you","to":"grok","text":"","at":"2027-01-15T08:00:00Z","turn":0}]})"},
    };
    for (const auto& row : unreadable) {
        SCOPED_TRACE(row.name);
        const std::string key = newKey();
        writeFile(ShareStore::url(key), row.bytes);
        EXPECT_EQ(store.load(key), ShareStore::File{});
    }
}

TEST_F(ShareStoreTest, FileNamesGroupsTraceAndPictures) {
    EXPECT_EQ(fs::path(ShareStore::url("a/b:c")).filename(), "abc.shares.json");
    EXPECT_EQ(fs::path(ShareStore::url("")).filename(), ".shares.json");

    const std::string key = newKey();
    for (const auto& p : {part("s1", "g"), part("s2", "g"), part("d", "g", "declined"), part("alone")}) store.add(key, p);
    auto ids = [](const std::vector<SharedPart>& parts) {
        std::vector<std::string> out;
        for (const auto& p : parts) out.push_back(p.id);
        return out;
    };
    EXPECT_EQ(ids(store.group(key, "s2")), (std::vector<std::string>{"s1", "s2"})) << "never the declined record";
    EXPECT_EQ(ids(store.group(key, "alone")), (std::vector<std::string>{"alone"}));
    EXPECT_TRUE(store.group(key, "nobody").empty());

    SharedPart lines = part("t");
    lines.text = "one\n\nthree";
    store.add(key, lines);
    const std::string log = readFile(Paths::logFile());
    EXPECT_NE(log.find("share key=" + key.substr(0, 8) + " by=claude to=grok path=- lines=3"), std::string::npos);

    ProcessMode::setPicturesOnly(true);
    ShareStore::picture = std::vector<SharedPart>{part("pic")};
    EXPECT_EQ(ids(store.group(key, "pic")), (std::vector<std::string>{"pic"}));
    EXPECT_EQ(store.load(key).shares.size(), 5u) << "load still reads the chat";
}

// --- Building parts ---

class ShareMakeTest : public ShareStoreTest {
protected:
    void SetUp() override {
        ShareStoreTest::SetUp();
        std::string numbered;
        for (int n = 1; n <= 100; ++n) numbered += "let line" + std::to_string(n) + " = " + std::to_string(n) + "\n";
        writeFile(root + "/src/checkout.ts", numbered);
        writeFile(root + "/.env", "A=1");
        writeFile(root + "/bin.dat", std::string("a\0b", 3));
        writeFile(outside + "/notes.txt", "secret");
        fs::create_symlink(outside + "/notes.txt", root + "/src/out.txt");
        fs::create_symlink(root + "/.env", root + "/src/env.txt");
        fs::create_symlink(root + "/src/checkout.ts", root + "/src/alias.ts");
    }
    Result<SharedPart> make(std::optional<std::string> path, std::optional<std::string> text = std::nullopt,
                            std::string to = "grok", std::optional<std::string> lines = std::nullopt,
                            std::optional<std::string> note = std::nullopt, std::optional<std::string> cwd = std::nullopt) {
        ShareStore::Request r{"claude", std::move(to), root, std::move(cwd), std::move(path), std::move(lines), std::move(text), std::move(note), 3};
        return ShareStore::make(r, engine);
    }
    CoreEngine engine{shippedScript()};
    TempDir top;
    std::string root = top / "shop";
    std::string outside = top / "outside";
};

TEST_F(ShareMakeTest, EveryRefusalSentence) {
    struct Row {
        const char* name;
        std::optional<std::string> path, text;
        std::string to, message;
        std::optional<std::string> lines, note;
    };
    const std::string holds = "That looks like it holds an Anthropic key: it's never shared. Share the code without it.";
    const std::vector<Row> rows = {
        {"nobody", {}, "x", "nobody", "Share with a guest (chatgpt, grok, gemini, a Claude model) or room."},
        {"nothing given", {}, {}, "grok", "Give a file (--file) or a snippet (--text)."},
        {"a blank snippet", {}, " \n\t ", "grok", "Give a file (--file) or a snippet (--text)."},
        {"the script's reason", ".env", {}, "grok", "Environment files hold secrets, so they aren't shared."},
        {"a link to .env", "src/env.txt", {}, "grok", "Environment files hold secrets, so they aren't shared."},
        {"a link out", "src/out.txt", {}, "grok", "Only files inside the project can be shared."},
        {"an absolute path outside", outside + "/notes.txt", {}, "grok", "Only files inside the project can be shared."},
        {"the project itself", root, {}, "grok", "Only files inside the project can be shared."},
        {"a folder", "src", {}, "grok", "That's a folder: share one file."},
        {"no such file", " nope.ts\n", {}, "grok", "No file nope.ts in the project."},
        {"binary", "bin.dat", {}, "grok", "bin.dat isn't text."},
        {"lines that are not a range", "src/checkout.ts", {}, "grok", "Lines look like 10-80.", "ten to eighty"},
        {"a snippet holding a key", {}, "let k = \"" + fakeKey() + "\"", "grok", holds},
        {"a clean text with a note holding a key", {}, "total - discount", "grok", holds, {}, "key " + fakeKey()},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto made = make(row.path, row.text, row.to, row.lines, row.note);
        ASSERT_FALSE(made.ok());
        EXPECT_EQ(made.error().message, row.message);
    }
}

TEST_F(ShareMakeTest, FilesSnippetsAndReceivers) {
    auto lines = make("src/checkout.ts", std::nullopt, "grok", "10-80", "  why \n");
    ASSERT_TRUE(lines.ok()) << lines.error().message;
    EXPECT_EQ(lines->path, "src/checkout.ts");
    EXPECT_EQ(lines->from, 10);
    EXPECT_EQ(lines->to_line, 80);
    EXPECT_EQ(lines->note, "why");
    EXPECT_EQ(lines->turn, 3);
    EXPECT_EQ(lines->by, "claude");
    EXPECT_EQ(lines->text.rfind("let line10 = 10\n", 0), 0u);
    EXPECT_FALSE(lines->kind || lines->group || lines->title);
    EXPECT_EQ(lines->id.size(), 36u);

    struct Row {
        const char* name;
        std::string path;
        std::optional<std::string> cwd;
        std::optional<std::string> shared;  // none: refused
    };
    const std::vector<Row> rows = {
        {"found from where Claude is", "checkout.ts", root + "/src", "src/checkout.ts"},
        {"without a cwd only the project", "checkout.ts", std::nullopt, std::nullopt},
        {"an absolute path inside", root + "/src/checkout.ts", std::nullopt, "src/checkout.ts"},
        {"a link inside: the target's name", "src/alias.ts", std::nullopt, "src/checkout.ts"},
        {"dot-dot out", "src/../../outside/notes.txt", std::nullopt, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto made = make(row.path, std::nullopt, "grok", std::nullopt, std::nullopt, row.cwd);
        EXPECT_EQ(made.ok() ? std::optional<std::string>(made->path.value_or("")) : std::nullopt, row.shared);
    }
    auto snippet = make(std::nullopt, "total - discount", " @GROK@ \t");
    ASSERT_TRUE(snippet.ok());
    EXPECT_EQ(snippet->to, "grok");
    EXPECT_EQ(snippet->text, "total - discount");
    EXPECT_FALSE(snippet->path || snippet->from || snippet->to_line || snippet->note);
    EXPECT_EQ(make(std::nullopt, "x", "ROOM")->to, "room");
    EXPECT_EQ(make("src/checkout.ts", "ignored", "grok", std::nullopt)->path, "src/checkout.ts") << "the file wins";
}

TEST_F(ShareMakeTest, PipesAndHugeFilesAreRefusedAtOnce) {
    ASSERT_EQ(::mkfifo((root + "/pipe.ts").c_str(), 0600), 0);
    {
        std::ofstream big(root + "/big.ts", std::ios::binary);
        big << std::string(9 * 1024 * 1024, 'a');
    }
    for (const char* path : {"pipe.ts", "big.ts"}) {
        SCOPED_TRACE(path);
        const auto started = std::chrono::steady_clock::now();
        auto made = make(std::string(path));
        ASSERT_FALSE(made.ok());
        EXPECT_EQ(made.error().message, "Couldn't read " + std::string(path) + ".");
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5)) << "never waits on the pipe";
    }
}

// The checks fail closed: a path check that breaks or answers garbage refuses, a secret check
// that cannot run refuses, and key shapes the script misses are still caught.
TEST_F(ShareMakeTest, ChecksFailClosed) {
    expectCoreScriptErrors();  // the checks are missing or throw
    const std::string clean = "const total = 1;\n";
    writeFile(root + "/clean.ts", clean);
    const std::string base = R"(
        globalThis.Tarvish = {
          guestMentions: () => JSON.stringify({ guests: ["grok"], claude: false }),
          shareLines: () => "null",
          shareCut: (t) => JSON.stringify({ from: 1, to: 1, text: t }),
          shareCutText: (t) => JSON.stringify({ text: t }),
    )";
    struct Row {
        const char* name;
        std::string functions;
        std::optional<std::string> path, text;
        std::string message;
    };
    const std::vector<Row> rows = {
        {"no path check", "shareSecret: () => \"\",", "clean.ts", {}, "That file can't be shared."},
        {"a path check that throws", "sharePathCheck: () => { throw new Error(\"x\"); }, shareSecret: () => \"\",", "clean.ts", {}, "That file can't be shared."},
        {"a path check answering garbage", "sharePathCheck: () => \"ok\", shareSecret: () => \"\",", "clean.ts", {}, "That file can't be shared."},
        {"no secret check", "sharePathCheck: () => JSON.stringify({ ok: true }),", "clean.ts", {}, "Couldn't check it for secrets, so it isn't shared."},
        {"a secret check that throws", "shareSecret: () => { throw new Error(\"x\"); },", {}, "x", "Couldn't check it for secrets, so it isn't shared."},
        {"the script misses a key", "shareSecret: () => \"\",", {}, "token " + fakeKey(), "That looks like it holds an API key: it's never shared. Share the code without it."},
        {"the script misses a private key", "shareSecret: () => \"\",", {}, "-----BEGIN OPENSSH PRIVATE KEY-----\nabc\n-----END OPENSSH PRIVATE KEY-----",
         "That looks like it holds a private key: it's never shared. Share the code without it."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        writeFile(top / "stub.js", base + row.functions + "};");
        CoreEngine stub(top / "stub.js");
        ShareStore::Request r{"claude", "grok", root, std::nullopt, row.path, std::nullopt, row.text, std::nullopt, 0};
        auto made = ShareStore::make(r, stub);
        ASSERT_FALSE(made.ok());
        EXPECT_EQ(made.error().message, row.message);
    }
}

}  // namespace
}  // namespace tarvish::test
