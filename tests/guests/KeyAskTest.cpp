// One add-a-key panel's state: its title, sequential saves, and a report that comes exactly
// once, whichever of saving, "Not now", closing and the time limit comes first.
#include "guests/KeyAsk.hpp"

#include <gtest/gtest.h>

#include "guests/FileKeyStore.hpp"
#include "guests/GuestKeys.hpp"
#include "platform/MainQueue.hpp"
#include "../TestSupport.hpp"

using namespace tarvish;

namespace {

// A saver that answers later, in the order asked, as the real check does off the main thread.
struct LaterSaver {
    std::vector<std::pair<std::string, std::function<void(std::optional<std::string>)>>> waiting;
    KeyAsk::Saver saver() {
        return [this](const std::string& p, const std::string& pasted, std::function<void(std::optional<std::string>)> done) {
            EXPECT_EQ(waiting.size(), 0u) << "two saves at once";
            waiting.emplace_back(p + "=" + pasted, std::move(done));
        };
    }
    std::string answer(std::optional<std::string> words, bool saveKey = true) {
        auto [what, done] = std::move(waiting.front());
        waiting.erase(waiting.begin());
        auto p = what.substr(0, what.find('='));
        if (!words && saveKey) EXPECT_TRUE(GuestKeys::set(p, what.substr(what.find('=') + 1)));
        done(words);
        return what;
    }
};

}  // namespace

TEST(KeyAsk, TitlesNameTheProviders) {
    EXPECT_EQ(KeyAsk::create({"grok"}, {})->title(), "Add a key so Grok can answer");
    EXPECT_EQ(KeyAsk::create({"grok", "gemini"}, {})->title(), "Add keys so Grok and Gemini can answer");
    EXPECT_EQ(KeyAsk::names({"chatgpt", "nobody", "grok", "gemini"}), "ChatGPT, Grok and Gemini");
    EXPECT_EQ(KeyAsk::names({"nobody"}), "");
}

TEST(KeyAsk, SavesOneAfterAnotherAndReportsExactlyOnce) {
    test::TempDir dir;
    GuestKeys::useStore(std::make_shared<FileKeyStore>(dir / "keys"));
    LaterSaver later;
    std::vector<std::vector<std::string>> reports;
    auto ask = KeyAsk::create({"grok", "gemini"}, [&](std::vector<std::string> r) { reports.push_back(r); }, later.saver());
    int ended = 0;
    ask->ended.connect([&] { ++ended; });

    EXPECT_FALSE(ask->canSave());
    ask->type("grok", "   ");
    EXPECT_FALSE(ask->canSave());  // blanks only
    ask->save();
    EXPECT_TRUE(later.waiting.empty());
    ask->type("grok", "bad-key");
    ask->type("gemini", " AIza-good ");
    ask->save();
    EXPECT_TRUE(ask->saving());
    EXPECT_FALSE(ask->canSave());
    ASSERT_EQ(later.waiting.size(), 1u);
    EXPECT_EQ(later.answer(std::string("That key didn't work. Paste a new one?")), "grok=bad-key");
    EXPECT_EQ(later.answer(std::nullopt), "gemini= AIza-good ");  // passed as typed
    EXPECT_FALSE(ask->saving());
    EXPECT_TRUE(ask->keys().empty());  // both fields emptied
    EXPECT_EQ(ask->errors().at("grok"), "That key didn't work. Paste a new one?");
    EXPECT_TRUE(reports.empty());  // words left: the panel stays
    ask->type("grok", "x");
    EXPECT_FALSE(ask->errors().count("grok"));  // typing clears the words

    ask->notNow();
    ask->closed();
    ask->expired();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], std::vector<std::string>{"grok"});
    EXPECT_EQ(ended, 1);
    MainQueue::drain();
    GuestKeys::useStore(nullptr);
}

TEST(KeyAsk, ALateSaveReportsNowhereAndADroppedPanelNeverReports) {
    test::TempDir dir;
    GuestKeys::useStore(std::make_shared<FileKeyStore>(dir / "keys"));
    LaterSaver later;
    int reports = 0;
    auto ask = KeyAsk::create({"chatgpt"}, [&](std::vector<std::string> r) {
        ++reports;
        EXPECT_EQ(r, std::vector<std::string>{"chatgpt"});
    }, later.saver());
    ask->type("chatgpt", "sk-x");
    ask->save();
    ask->expired();  // the time is up while the save runs
    later.answer(std::string("No."));
    EXPECT_EQ(reports, 1);

    auto replaced = KeyAsk::create({"grok"}, [&](std::vector<std::string>) { ++reports; }, later.saver());
    replaced->drop();
    replaced->notNow();
    EXPECT_EQ(reports, 1);

    // Every key saved: the panel reports the empty list.
    std::vector<std::string> last{"unset"};
    auto all = KeyAsk::create({"gemini"}, [&](std::vector<std::string> r) { last = r; }, later.saver());
    all->type("gemini", "AIza-1");
    all->save();
    later.answer(std::nullopt);
    EXPECT_TRUE(last.empty());
    MainQueue::drain();
    GuestKeys::useStore(nullptr);
}
