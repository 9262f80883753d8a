// Sealed key files: their layout, modes and privacy, and every way a file or its seal can go
// wrong reading as unreadable, never as a key.
#include "guests/FileKeyStore.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "platform/AtomicFile.hpp"
#include "../TestSupport.hpp"

using namespace tarvish;
namespace fs = std::filesystem;

namespace {

struct Folder : test::TempDir {
    // Only the parent folder exists at first, so a test can see whether and with what mode the
    // store makes this one.
    std::string keys() const { return *this / "keys"; }
};

unsigned modeOf(const std::string& path) {
    // A failed stat gives 0, which matches none of the expected modes. The mask drops the file
    // type but keeps the special bits, so an unexpected one fails the comparison too.
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

std::string bytesOf(const std::string& path) { return AtomicFile::read(path).bytes; }

// ASSERT_TRUE needs a function that returns void, and a failure leaves only this helper, not the
// test that called it.
void put(const std::string& path, const std::string& bytes) { ASSERT_TRUE(AtomicFile::write(path, bytes).ok()); }

}  // namespace

TEST(FileKeyStore, SealedFileLayoutModesAndFreshNonces) {
    Folder f;
    FileKeyStore store(f.keys());
    const std::string key = "sk-test-Ünïcode-key-1234";
    EXPECT_EQ(store.read("chatgpt"), KeyRead::none());
    EXPECT_FALSE(fs::exists(f.keys()));  // reads make nothing
    ASSERT_TRUE(store.write("chatgpt", key));
    const std::string file = f.keys() + "/chatgpt";
    const std::string first = bytesOf(file);
    // The size counts bytes, not characters: this key has 24 characters but 26 bytes in UTF-8, so
    // the file has 54.
    EXPECT_EQ(first.size(), 28 + key.size());
    EXPECT_EQ(first.find(key), std::string::npos);
    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_EQ(modeOf(f.keys()), 0700u);
    EXPECT_EQ(bytesOf(f.keys() + "/.seal").size(), 32u);
    EXPECT_EQ(modeOf(f.keys() + "/.seal"), 0600u);
    ASSERT_TRUE(store.write("chatgpt", key));
    // Sealing the same key again must give different bytes, and the newer file must still open to
    // the same key.
    EXPECT_NE(bytesOf(file), first);
    EXPECT_EQ(store.read("chatgpt"), KeyRead::found(key));
    EXPECT_EQ(store.name(), "sealed file in " + f.keys());

    ::chmod(f.keys().c_str(), 0755);
    // Blanks around a key are trimmed, so a pasted line break doesn't become part of it.
    ASSERT_TRUE(store.write("grok", "  xai-key \n"));
    EXPECT_EQ(modeOf(f.keys()), 0700u);  // a wider folder is tightened
    EXPECT_EQ(store.read("grok"), KeyRead::found("xai-key"));
    ASSERT_TRUE(store.write("gemini", " \n\t"));
    EXPECT_EQ(store.read("gemini"), KeyRead::none());  // blanks only
    store.erase("gemini");
    store.erase("gemini");  // not there: nothing happens
    EXPECT_FALSE(fs::exists(f.keys() + "/gemini"));
    // The seal serves every key in the folder, so erasing one provider must leave it for the
    // others.
    EXPECT_TRUE(fs::exists(f.keys() + "/.seal"));
}

TEST(FileKeyStore, DamageReadsAsUnreadable) {
    const KeyRead unreadable = KeyRead::unreadable(KeyStatus::decodeFailed);
    struct Row {
        // Each row damages one thing after a good write. A file is 28 bytes longer than its key,
        // so 27 bytes can't hold even an empty one. The last row damages nothing: chat.gpt loses
        // its dot and finds the chatgpt file, but the id is part of the sealing, so it doesn't
        // open.
        const char* name;
        void (*damage)(const std::string& dir);
        const char* readAs;  // provider id read back
    } rows[] = {
        {"a flipped byte", [](const std::string& d) {
             std::string b = bytesOf(d + "/chatgpt");
             b[15] ^= 0x20;
             put(d + "/chatgpt", b);
         }, "chatgpt"},
        {"27 bytes", [](const std::string& d) { put(d + "/chatgpt", bytesOf(d + "/chatgpt").substr(0, 27)); }, "chatgpt"},
        {"a 31-byte seal", [](const std::string& d) { put(d + "/.seal", bytesOf(d + "/.seal").substr(0, 31)); }, "chatgpt"},
        {"no seal", [](const std::string& d) { fs::remove(d + "/.seal"); }, "chatgpt"},
        {"another seal", [](const std::string& d) { put(d + "/.seal", std::string(32, 's')); }, "chatgpt"},
        // Two ids with one file name: sealed for one, opened as the other.
        {"another provider id", [](const std::string&) {}, "chat.gpt"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A new folder for each row keeps the damage of one from reaching the next.
        Folder f;
        FileKeyStore store(f.keys());
        ASSERT_TRUE(store.write("chatgpt", "sk-test-key-abcdefgh"));
        row.damage(f.keys());
        // Unreadable is kept apart from none, so a caller can tell a damaged key from one that was
        // never stored.
        EXPECT_EQ(store.read(row.readAs), unreadable);
    }
}

TEST(FileKeyStore, ASealOfTheWrongSizeIsReplacedByTheNextWrite) {
    Folder f;
    FileKeyStore store(f.keys());
    ASSERT_TRUE(store.write("chatgpt", "sk-old"));
    put(f.keys() + "/.seal", "short");
    ASSERT_TRUE(store.write("grok", "xai-new"));
    EXPECT_EQ(bytesOf(f.keys() + "/.seal").size(), 32u);
    EXPECT_EQ(store.read("grok"), KeyRead::found("xai-new"));
    // The new seal can't open what the old one closed, so this key stays unreadable until it is
    // written again.
    EXPECT_EQ(store.read("chatgpt"), KeyRead::unreadable(KeyStatus::decodeFailed));
}

TEST(FileKeyStore, FileNamesKeepLettersNumbersDashAndUnderscore) {
    Folder f;
    FileKeyStore store(f.keys());
    // Dots and slashes are dropped rather than refused, so the name can't climb out of the folder.
    EXPECT_EQ(store.file("../../etc/passwd"), f.keys() + "/etcpasswd");
    EXPECT_EQ(store.file("grök_2-x"), f.keys() + "/grök_2-x");
    // Nothing usable is left of these ids; the last one isn't valid UTF-8. Without a file name,
    // write reports failure, read answers none and erase does nothing.
    for (const char* id : {"", "../", ". /", "\xff\xfe"}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(store.file(id), std::nullopt);
        EXPECT_FALSE(store.write(id, "k"));
        EXPECT_EQ(store.read(id), KeyRead::none());
        store.erase(id);
    }
    EXPECT_FALSE(fs::exists(f.keys()));  // never touched for such an id
}
