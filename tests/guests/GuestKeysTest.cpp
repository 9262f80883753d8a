// The key front: trimming, the cache, the change notice, removal, the tail, keys moving from
// sealed files of earlier runs into the primary store, the newest key winning across a locked
// keyring, and the data folder's permissions.
#include "guests/GuestKeys.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <sys/stat.h>

#include "../TestSupport.hpp"
#include "../phone/MemoryKeyStore.hpp"
#include "guests/FileKeyStore.hpp"
#include "guests/Guest.hpp"
#include "platform/Defaults.hpp"
#include "platform/MainQueue.hpp"
#include "platform/Paths.hpp"
#include "platform/ProcessMode.hpp"

using namespace tarvish;
namespace fs = std::filesystem;

namespace {

struct KeysFixture : ::testing::Test {
    fs::path root;
    std::vector<std::string> announced;
    sigc::connection watch;
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "tarvish-front-XXXXXX").string();
        root = ::mkdtemp(tmpl.data());
        MainQueue::drain();  // notices of earlier tests
        watch = GuestKeys::changed().connect([this](std::string p) { announced.push_back(p); });
    }
    void TearDown() override {
        MainQueue::drain();
        watch.disconnect();
        GuestKeys::useStore(nullptr);
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    std::shared_ptr<FileKeyStore> files(const std::string& name) {
        return std::make_shared<FileKeyStore>((root / name).string());
    }
};

}  // namespace

TEST_F(KeysFixture, SetReadHasRemoveAndTail) {
    auto store = files("keys");
    GuestKeys::useStore(store);
    EXPECT_FALSE(GuestKeys::has("grok"));
    auto blank = GuestKeys::set("grok", " \n ");
    ASSERT_FALSE(blank);
    EXPECT_EQ(blank.error().message, "Paste a key first.");
    ASSERT_TRUE(GuestKeys::set("grok", "  xai-abcdefgh1234\n"));
    EXPECT_EQ(store->read("grok"), KeyRead::found("xai-abcdefgh1234"));
    EXPECT_EQ(GuestKeys::read("grok"), KeyRead::found("xai-abcdefgh1234"));
    EXPECT_EQ(GuestKeys::tail("grok"), std::optional<std::string>("1234"));
    MainQueue::drain();
    EXPECT_EQ(announced, std::vector<std::string>{"grok"});  // the blank one changed nothing

    GuestModels::store("grok", {"grok-4.7"});
    GuestKeys::remove("grok");
    MainQueue::drain();
    EXPECT_FALSE(GuestKeys::has("grok"));
    EXPECT_EQ(store->read("grok"), KeyRead::none());
    EXPECT_EQ(GuestModels::chosen("grok"), "");
    EXPECT_EQ(announced, (std::vector<std::string>{"grok", "grok"}));
    GuestKeys::remove("gemini");  // nothing stored: still announced
    MainQueue::drain();
    EXPECT_EQ(announced.size(), 3u);

    ASSERT_TRUE(GuestKeys::set("gemini", "abcd"));
    EXPECT_EQ(GuestKeys::tail("gemini"), std::nullopt);  // 4 characters or fewer: no tail
    ASSERT_TRUE(GuestKeys::set("gemini", "AIzaéüñ"));
    EXPECT_EQ(GuestKeys::tail("gemini"), std::optional<std::string>("aéüñ"));
}

TEST_F(KeysFixture, AnswersComeFromTheCacheUnreadableOnesAreAskedAgain) {
    auto store = files("keys");
    GuestKeys::useStore(store);
    ASSERT_TRUE(store->write("chatgpt", "sk-first"));
    EXPECT_TRUE(GuestKeys::has("chatgpt"));
    ASSERT_TRUE(store->write("chatgpt", "sk-second"));  // behind the front's back
    EXPECT_EQ(GuestKeys::read("chatgpt"), KeyRead::found("sk-first"));

    std::ofstream(root / "keys" / "grok") << "not sealed at all, definitely";
    EXPECT_EQ(GuestKeys::read("grok").kind, KeyRead::Kind::unreadable);
    EXPECT_FALSE(GuestKeys::has("grok"));
    ASSERT_TRUE(store->write("grok", "xai-fixed"));
    EXPECT_EQ(GuestKeys::read("grok"), KeyRead::found("xai-fixed"));

    // A store that cannot write: the error, no cache entry, no notice.
    std::ofstream(root / "file") << "x";
    GuestKeys::useStore(std::make_shared<FileKeyStore>((root / "file" / "keys").string()));
    auto refused = GuestKeys::set("chatgpt", "sk-x");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "Couldn't save the key.");
    MainQueue::drain();
    EXPECT_TRUE(announced.empty());
}

TEST_F(KeysFixture, PictureTablesAnswerOnlyInPictureMode) {
    GuestKeys::useStore(files("keys"));
    GuestKeys::picture = std::map<std::string, bool>{{"chatgpt", true}};
    GuestKeys::pictureTail = std::map<std::string, std::string>{{"chatgpt", "Q7x2"}};
    EXPECT_FALSE(GuestKeys::has("chatgpt"));
    ProcessMode::setPicturesOnly(true);
    EXPECT_TRUE(GuestKeys::has("chatgpt"));
    EXPECT_FALSE(GuestKeys::has("grok"));
    EXPECT_EQ(GuestKeys::tail("chatgpt"), std::optional<std::string>("Q7x2"));
    ProcessMode::setPicturesOnly(false);
    GuestKeys::picture.reset();
    GuestKeys::pictureTail.reset();
}

TEST_F(KeysFixture, SealedKeysMoveIntoThePrimaryStore) {
    auto primary = files("primary");
    auto old = files("old");
    ASSERT_TRUE(old->write("chatgpt", "sk-from-an-earlier-run"));
    MigratingStore store(primary, old);
    EXPECT_EQ(store.name(), primary->name());
    EXPECT_EQ(store.read("chatgpt"), KeyRead::found("sk-from-an-earlier-run"));
    EXPECT_EQ(primary->read("chatgpt"), KeyRead::found("sk-from-an-earlier-run"));
    EXPECT_EQ(old->read("chatgpt"), KeyRead::none());

    // The primary cannot take it: the file stays, the key is still given.
    std::ofstream(root / "file") << "x";
    auto stuck = std::make_shared<FileKeyStore>((root / "file" / "keys").string());
    ASSERT_TRUE(old->write("grok", "xai-stays"));
    MigratingStore failing(stuck, old);
    EXPECT_EQ(failing.read("grok"), KeyRead::found("xai-stays"));
    EXPECT_EQ(old->read("grok"), KeyRead::found("xai-stays"));

    // An unreadable primary answer is given as it is; an unreadable old one reads as missing.
    std::ofstream(root / "primary" / "gemini") << "garbage garbage garbage garbage";
    ASSERT_TRUE(old->write("gemini", "AIza-old"));
    EXPECT_EQ(store.read("gemini").kind, KeyRead::Kind::unreadable);
    std::ofstream(root / "old" / "x") << "garbage garbage garbage garbage";
    EXPECT_EQ(store.read("x"), KeyRead::none());

    ASSERT_TRUE(store.write("grok", "xai-new"));
    EXPECT_EQ(old->read("grok"), KeyRead::none());
    store.erase("chatgpt");
    EXPECT_EQ(store.read("chatgpt"), KeyRead::none());
}

// The keyring with sealed files for what a locked keyring cannot take: whatever was saved last is
// what is read, before and after the keyring opens, through the front too.
TEST_F(KeysFixture, TheNewestSavedKeyWinsWhileTheKeyringIsLockedAndAfter) {
    auto keyring = std::make_shared<test::MemoryStore>();
    auto sealed = files("keys");
    auto store = std::make_shared<KeyringWithFiles>(keyring, sealed);
    EXPECT_EQ(store->name(), keyring->name() + ", else " + sealed->name());

    ASSERT_TRUE(store->write("grok", "xai-older"));
    EXPECT_FALSE(sealed->holds("grok"));
    keyring->locked = true;
    EXPECT_EQ(store->read("grok"), KeyRead::unreadable(KeyStatus::locked));
    EXPECT_EQ(store->read("gemini"), KeyRead::none());

    // Saved through the front while locked: a sealed file, read at once and after a restart.
    GuestKeys::useStore(store);
    ASSERT_TRUE(GuestKeys::set("grok", "xai-newer"));
    EXPECT_EQ(sealed->read("grok"), KeyRead::found("xai-newer"));
    EXPECT_EQ(keyring->held("grok"), std::optional<std::string>("xai-older"));
    GuestKeys::useStore(store);  // an empty cache, as in the next run
    EXPECT_EQ(GuestKeys::read("grok"), KeyRead::found("xai-newer"));

    // Open again: the sealed key moves into the keyring on the next read.
    keyring->locked = false;
    GuestKeys::useStore(store);
    EXPECT_EQ(GuestKeys::read("grok"), KeyRead::found("xai-newer"));
    EXPECT_EQ(keyring->held("grok"), std::optional<std::string>("xai-newer"));
    EXPECT_FALSE(sealed->holds("grok"));

    // Removed while locked: gone at once; the keyring's item goes once it can.
    keyring->locked = true;
    GuestKeys::remove("grok");
    GuestKeys::useStore(store);
    EXPECT_EQ(GuestKeys::read("grok"), KeyRead::none());
    EXPECT_TRUE(keyring->held("grok"));
    keyring->locked = false;
    EXPECT_EQ(store->read("grok"), KeyRead::none());
    EXPECT_FALSE(keyring->held("grok"));
    EXPECT_FALSE(sealed->holds("grok"));

    // A sealed file that cannot be opened does not hide the keyring's key.
    ASSERT_TRUE(store->write("chatgpt", "sk-in-the-keyring"));
    std::ofstream(root / "keys" / "chatgpt") << "garbage garbage garbage garbage";
    EXPECT_EQ(store->read("chatgpt"), KeyRead::found("sk-in-the-keyring"));
}

TEST(KeyStorePlaces, TheDataFolderIsOnlyTheUsers) {
    // Left open by an earlier run: tightened at start; the sealed files' own folder is as tight.
    std::filesystem::create_directories(Paths::tarvishDir());
    ::chmod(Paths::tarvishDir().c_str(), 0755);
    Paths::ensure();
    struct stat st {};
    ASSERT_EQ(::stat(Paths::tarvishDir().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    test::TempDir dir;
    FileKeyStore store(dir / "keys");
    ASSERT_TRUE(store.write("grok", "xai-key"));
    ASSERT_EQ(::stat((dir / "keys").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}
