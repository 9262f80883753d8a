// The Agents window and the add-a-key panel on screen, against a local stand-in of OpenAI's API
// reached through the client's debug origin map: a key added in a row reads "Works" and the
// model menu offers the listed models; a wrong key shows its words; the panel reports once; the
// --render-keys and --render-keyask pictures are drawn on their grounds.
#include <gtest/gtest.h>
#include <gtkmm/window.h>

#include <cstdlib>
#include <filesystem>

#include "guests/FileKeyStore.hpp"
#include "guests/Guest.hpp"
#include "guests/GuestKeys.hpp"
#include "guests/views/GuestKeyField.hpp"
#include "guests/views/KeyAskView.hpp"
#include "guests/views/KeysView.hpp"
#include "platform/MainQueue.hpp"
#include "../../TestSupport.hpp"
#include "../../gui/GuiSupport.hpp"
#include "../../gui/PictureMarks.hpp"
#include "../../gui/Png.hpp"
#include "platform/Shell.hpp"
#include "../../phone/MemoryKeyStore.hpp"
#include "../../support/ProviderServer.hpp"

using namespace tarvish;
using test::ProviderServer;
using test::picturesFolder;
using test::Png;
using test::Mark;
using test::Rgb;
using test::expectMarks;
using test::near;
using test::TempDir;

namespace {

// As a click does: the button's "clicked" signal.
void click(Gtk::Button& b) { g_signal_emit_by_name(b.gobj(), "clicked"); }

const std::string goodKey = "sk-test-" + std::string(24, 'w') + "0001";

struct Windows : ::testing::Test {
    test::TempDir dir;
    ProviderServer server{ProviderServer::Kind::openai, goodKey};
    void SetUp() override {
        test::ensureGtk();
        GuestKeys::useStore(std::make_shared<FileKeyStore>(dir / "keys"));
        GuestKeys::remove("chatgpt");
        GuestKeys::remove("grok");
        ::setenv("TARVISH_DEBUG", "1", 1);
        ::setenv("TARVISH_HTTP_ORIGINS", (server.realOrigin() + "=" + server.base()).c_str(), 1);
    }
    void TearDown() override {
        MainQueue::drain();
        ::unsetenv("TARVISH_DEBUG");
        ::unsetenv("TARVISH_HTTP_ORIGINS");
        GuestKeys::useStore(nullptr);
    }
};

}  // namespace

TEST_F(Windows, AKeyAddedInARowWorksAndItsModelsAreOffered) {
    Gtk::Window window;
    auto* view = Gtk::make_managed<KeysView>();
    window.set_child(*view);
    window.present();
    KeyRow* row = nullptr;
    for (auto* r : view->rows())
        if (r->provider().id == "chatgpt") row = r;
    ASSERT_TRUE(row);
    EXPECT_EQ(row->status().get_text(), "Not added");
    click(row->addButton());
    ASSERT_TRUE(row->field());
    EXPECT_TRUE(row->field()->get_parent()->get_parent()->get_visible());

    row->field()->set_text("wrong-" + goodKey);
    row->save();
    ASSERT_TRUE(MainQueue::runUntil([&] { return !row->result().get_text().empty(); }, 20));
    EXPECT_EQ(row->result().get_text(), "That doesn't look like an OpenAI key. Paste the whole key.");

    row->field()->set_text(goodKey.substr(0, goodKey.size() - 4) + "9999");
    row->save();
    ASSERT_TRUE(MainQueue::runUntil([&] { return row->result().get_text() == "That key didn't work. Paste a new one?"; }, 20));
    EXPECT_TRUE(row->field()->get_text().empty());

    row->field()->set_text(goodKey);
    row->save();
    ASSERT_TRUE(MainQueue::runUntil([&] { return row->result().get_text() == "Works"; }, 20));
    MainQueue::drain();  // the keys-changed notice: the row keeps "Works"
    EXPECT_EQ(row->result().get_text(), "Works");
    EXPECT_TRUE(row->result().get_parent()->get_visible());
    EXPECT_EQ(row->status().get_text(), "Saved \u00B7 ends in \u20260001");
    EXPECT_TRUE(row->modelButton().get_visible());
    EXPECT_EQ(row->modelButton().get_label(), "gpt-6.2-astra");
    EXPECT_TRUE(row->removeButton().get_visible());
    EXPECT_FALSE(row->field()->get_parent()->get_parent()->get_visible());

    click(row->removeButton());
    MainQueue::drain();
    EXPECT_EQ(row->status().get_text(), "Not added");
    EXPECT_FALSE(row->modelButton().get_visible());
}

// Without a keyring the window says plainly what protects the keys; with a locked one a saved
// key reads as locked (not "Not added"), and a key changed meanwhile is the one in use.
TEST_F(Windows, TheWindowSaysWhereTheKeysAreAndWhenTheKeyringIsLocked) {
    {
        Gtk::Window window;
        auto* view = Gtk::make_managed<KeysView>();
        window.set_child(*view);
        ASSERT_TRUE(view->filesNote());
        EXPECT_NE(view->filesNote()->get_text().find("Only that folder's permissions protect them"), std::string::npos);
        window.destroy();
    }

    auto keyring = std::make_shared<test::MemoryStore>();
    auto store = std::make_shared<KeyringWithFiles>(keyring, std::make_shared<FileKeyStore>(dir / "keys"));
    ASSERT_TRUE(store->write("chatgpt", "sk-test-older-key-0000"));
    keyring->locked = true;
    GuestKeys::useStore(store);
    Gtk::Window window;
    auto* view = Gtk::make_managed<KeysView>();
    window.set_child(*view);
    window.present();
    EXPECT_FALSE(view->filesNote());
    KeyRow* row = nullptr;
    for (auto* r : view->rows())
        if (r->provider().id == "chatgpt") row = r;
    ASSERT_TRUE(row);
    EXPECT_EQ(row->status().get_text(), "Saved \u00B7 locked: unlock your keyring to use it");
    EXPECT_FALSE(row->addButton().get_visible());
    EXPECT_TRUE(row->removeButton().get_visible());

    EXPECT_TRUE(row->changeButton().get_visible());
    click(row->changeButton());
    ASSERT_TRUE(row->field());
    row->field()->set_text(goodKey);
    row->save();
    ASSERT_TRUE(MainQueue::runUntil([&] { return row->result().get_text() == "Works"; }, 20));
    EXPECT_EQ(row->status().get_text(), "Saved \u00B7 ends in \u20260001");
    keyring->locked = false;
    GuestKeys::useStore(store);  // the next run
    EXPECT_EQ(GuestKeys::read("chatgpt"), KeyRead::found(goodKey));
    EXPECT_EQ(keyring->held("chatgpt"), std::optional<std::string>(goodKey));
}

TEST_F(Windows, TheAddAKeyPanelShowsWordsAndReportsOnce) {
    KeyAskPanel::install();
    std::vector<std::vector<std::string>> reports;
    GuestKeyAsk::show({"chatgpt"}, [&](std::vector<std::string> r) { reports.push_back(r); });
    auto* view = KeyAskPanel::currentView();
    ASSERT_TRUE(view);
    EXPECT_FALSE(view->saveButton().get_sensitive());
    view->field("chatgpt")->set_text(goodKey.substr(0, goodKey.size() - 4) + "9999");
    EXPECT_TRUE(view->saveButton().get_sensitive());
    click(view->saveButton());
    ASSERT_TRUE(MainQueue::runUntil([&] { return !KeyAskPanel::current()->saving(); }, 20));
    EXPECT_TRUE(view->field("chatgpt")->get_text().empty());
    EXPECT_EQ(KeyAskPanel::current()->errors().at("chatgpt"), "That key didn't work. Paste a new one?");
    EXPECT_TRUE(reports.empty());

    // A newer panel replaces it without a report; saving there closes it with the empty list.
    GuestKeyAsk::show({"chatgpt"}, [&](std::vector<std::string> r) { reports.push_back(r); });
    EXPECT_TRUE(reports.empty());
    KeyAskPanel::currentView()->field("chatgpt")->set_text(goodKey);
    click(KeyAskPanel::currentView()->saveButton());
    ASSERT_TRUE(MainQueue::runUntil([&] { return !reports.empty(); }, 20));
    EXPECT_EQ(reports, std::vector<std::vector<std::string>>{{}});
    EXPECT_FALSE(KeyAskPanel::current());
    EXPECT_TRUE(GuestKeys::has("chatgpt"));
}

TEST_F(Windows, TheInlineKeyFieldShowsWordsOrRunsItsSavedAction) {
    int saved = 0;
    GuestKeyField field("chatgpt", std::nullopt, [&] { ++saved; });
    EXPECT_FALSE(field.words().get_visible());
    field.entry().set_text("not a key");
    field.save();
    ASSERT_TRUE(MainQueue::runUntil([&] { return !field.busy(); }, 20));
    EXPECT_TRUE(field.words().get_visible());
    EXPECT_EQ(field.words().get_text(), "That doesn't look like an OpenAI key. Paste the whole key.");
    EXPECT_TRUE(field.entry().get_text().empty());
    field.entry().set_text(goodKey);
    field.save();
    field.save();  // a second press while saving starts nothing
    ASSERT_TRUE(MainQueue::runUntil([&] { return saved > 0; }, 20));
    MainQueue::drain();
    EXPECT_EQ(saved, 1);
    EXPECT_TRUE(GuestKeys::has("chatgpt"));
    GuestKeyField still("grok", std::string("That key didn't work. Paste a new one?"), {});
    EXPECT_TRUE(still.words().get_visible());
}

TEST(GuestPictures, TheKeysAndTheAddAKeyPicturesAreDrawn) {
    // The modes as a user runs them: the application binary, a home of its own.
    TempDir home;
    struct Row {
        std::vector<std::string> args;
        int width;
        unsigned ground;
        std::vector<Mark> marks;
    } rows[] = {
        {{"--render-keys", picturesFolder() + "/render-keys.png"}, 520 + 2 * 18, 0x141414,
         {{"ChatGPT's saved green dot", {83, 240, 12, 12}, near(Rgb::hex(0x4FC08D)), 0.9},
          {"Gemini's violet dot", {83, 481, 12, 12}, near(Rgb::hex(0xA78BFA)), 0.9},
          {"Gemini's open key field", {130, 548, 660, 45}, near(Rgb::hex(0x161616)), 0.9},
          {"the field's Save", {970, 548, 95, 45}, near(Rgb::hex(0xF2F2F2)), 0.6}}},
        {{"--render-keyask", picturesFolder() + "/render-keyask.png"}, 460, 0x202020,
         {{"Grok's key field", {60, 265, 800, 45}, near(Rgb::hex(0x2F2F2F)), 0.9},
          {"Save & send, not yet ready", {600, 360, 260, 40}, near(Rgb::hex(0x7F7F7F)), 0.6},
          {"no second field", {60, 447, 800, 45}, near(Rgb::hex(0x2F2F2F)), 0, 0}}},
        {{"--render-keyask", picturesFolder() + "/render-keyask-two.png", "grok", "gemini"}, 460, 0x202020,
         {{"Grok's key field", {60, 305, 800, 45}, near(Rgb::hex(0x2F2F2F)), 0.9},
          {"Gemini's violet dot", {52, 398, 10, 10}, near(Rgb::hex(0xA78BFA)), 0.8},
          {"Gemini's key field", {60, 447, 800, 45}, near(Rgb::hex(0x2F2F2F)), 0.9}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.args[1]);
        std::filesystem::remove(row.args[1]);
        std::vector<std::string> argv{TARVISH_BUILD_DIR "/tarvish-app"};
        argv.insert(argv.end(), row.args.begin(), row.args.end());
        auto run = Shell::runArgv(argv, std::nullopt, std::nullopt,
                                  {{"HOME", home.path()}, {"TARVISH_DIR", home.path() + "/.tarvish"}}, 60);
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_EQ(run.out, "wrote " + row.args[1] + "\n");
        EXPECT_EQ(run.err.find("CRITICAL"), std::string::npos) << run.err;
        Png picture(row.args[1]);
        ASSERT_TRUE(picture.ok());
        EXPECT_GE(picture.width(), row.width * 2) << "at least as wide as the mode draws it";
        EXPECT_EQ(picture.at(2, 2), Rgb::hex(row.ground)) << "the picture's ground in its corner";
        EXPECT_GT(picture.sampledColours(4), 20u) << "words and controls on the ground";
        expectMarks(picture, row.marks, row.args[1]);
    }
}
