// --import-key: the provider, the pasted text through the core script's clean-up, the saved key,
// and the one-line answers with their exit statuses.
#include "guests/KeyImport.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "guests/FileKeyStore.hpp"
#include "guests/GuestKeys.hpp"
#include "platform/MainQueue.hpp"

using namespace tarvish;
namespace fs = std::filesystem;

TEST(KeyImport, StatusesAndFirstSentences) {
    std::string tmpl = (fs::temp_directory_path() / "tarvish-import-XXXXXX").string();
    fs::path root = ::mkdtemp(tmpl.data());
    auto store = std::make_shared<FileKeyStore>((root / "keys").string());
    GuestKeys::useStore(store);
    const std::string key = "xai-" + std::string(30, 'k') + "Z9";
    struct Row {
        const char* name;
        std::string provider;
        std::string input;
        int status;
        std::string printed;
    } rows[] = {
        {"saved", "grok", "\u276F '" + key + "'\n", 0, "saved\n"},
        {"another provider's key", "gemini", key, 1, "looks like an xAI key\n"},
        {"nothing pasted", "chatgpt", "\n", 1, "Paste a key first\n"},
        {"not UTF-8 counts as empty", "chatgpt", "sk-\xff\xfe", 1, "Paste a key first\n"},
        {"unknown provider", "nobody", key, 64, "unknown provider (use chatgpt, grok or gemini)\n"},
        {"no provider", "", key, 64, "unknown provider (use chatgpt, grok or gemini)\n"},
        {"a Claude guest has no key", "claude", key, 64, "unknown provider (use chatgpt, grok or gemini)\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::ostringstream out;
        EXPECT_EQ(KeyImport::run(row.provider, row.input, out), row.status);
        EXPECT_EQ(out.str(), row.printed);
    }
    EXPECT_EQ(store->read("grok"), KeyRead::found(key));
    EXPECT_EQ(store->read("gemini"), KeyRead::none());

    struct Cut {
        const char* message;
        const char* first;
    } cuts[] = {
        {"That key is for xAI. Paste another.", "key is for xAI"},
        {"That is all", "is all"},
        {"", ""},
        {"...Nothing. Here.", "Nothing"},
        {"Thatch. x", "Thatch"},
    };
    for (const auto& c : cuts) EXPECT_EQ(KeyImport::firstSentence(c.message), c.first) << c.message;

    MainQueue::drain();
    GuestKeys::useStore(nullptr);
    std::error_code ec;
    fs::remove_all(root, ec);
}
