// What the buttons under a selected chat bubble do: the share targets, sharing with a guest or
// the room through the core script's cut and secret check, copying, making a button, asking;
// every action unselects the bubble.
#include <gtest/gtest.h>

#include "../app/PromptsHarness.hpp"
#include "chat/BubbleActions.hpp"
#include "platform/Clipboard.hpp"
#include "platform/Text.hpp"
#include "room/RoomStore.hpp"
#include "room/ShareStore.hpp"

namespace tarvish::test {
namespace {

// Drives BubbleActions::act with a grabbed bubble and then looks at what it left behind: the
// stored shares, the error toast, the clipboard, the session's mode and the selection. The fixture
// replaces the base class's app with one whose core script has the share functions of a test file
// appended, and opens a session in it. ShareStore and Clipboard are shared by the whole process,
// so tests go through the session's key and TearDown puts both back. The script file is written
// once, on the first call, and its path is reused afterwards.
std::string shareScript() {
    static const std::string path = [] {
        std::string out = Paths::tarvishDir() + "/bubble-share-core.js";
        writeFile(out, readFile(promptsScript()) + "\n" +
                           readFile(std::string(TARVISH_SOURCE_DIR) + "/tests/fixtures/prompts/bubble-share.js"));
        return out;
    }();
    return path;
}

// Holds one booted app with an open session, and stands in for the chat's selection with a plain
// optional that the actions are expected to clear.
class BubbleActionsTest : public PromptsTest {
protected:
    void SetUp() override {
        PromptsTest::SetUp();
        // Lets go of the base class's app before a new one is created, so the two do not exist
        // side by side.
        app.reset();
        app = AppState::create(std::make_unique<CoreEngine>(shareScript()));
        app->services = AppState::Services::inert();
        app->boot();
        session = open();
        key = Asker::storeKey(*session);
        // Starts from turn 7 with no shares. A stored share is later expected to carry this 7,
        // which shows that its turn is taken from the saved record.
        ShareStore::shared().save(key, {7, {}});
    }
    // The stores outlive the test: a share or a clipboard hook left here would show up in the next
    // one, and the hook captures a local variable of its test. The session goes before the base
    // class takes down the app.
    void TearDown() override {
        ShareStore::shared().save(key, {});
        Clipboard::install({});
        session.reset();
        PromptsTest::TearDown();
    }
    BubbleActions::Context context() {
        // The third member is the unselect callback; actions have no other way to the fixture's
        // selection.
        return {session, app, [this] { locked.reset(); }};
    }
    std::vector<SharedPart> shares() { return ShareStore::shared().load(key).shares; }

    std::shared_ptr<Session> session;
    std::string key;
    // The id of the selected bubble, or empty when none is. Tests set it before an action to see
    // it cleared.
    std::optional<std::string> locked;
};

TEST_F(BubbleActionsTest, ShareWithTargetsTextsAndSecrets) {
    struct Case {
        const char* name;
        std::string target;
        ChatLook::Grab grab;
        std::optional<std::string> to;        // stored to; none: nothing stored
        std::optional<std::string> toast;     // the error toast
        std::string stored = "";              // the stored text when it differs from the bubble's
        std::optional<long long> cut = std::nullopt;
    };
    // The fields are the bubble's id, its text, what it is called and the item it belongs to. The
    // blanks and the line end around the name are deliberate: the stored note must come out as "a
    // code block".
    const ChatLook::Grab code{"c1-1", "let a = 1;", " a code block \n", "c1"};
    // Each case names either a target that gets the share or a toast that explains the refusal,
    // never both. The refusals cover an unknown guest, blank text, a secret found by the script, a
    // key shape caught although the script misses it, and a check that gives no answer, which
    // counts as a refusal and not as a pass.
    const std::vector<Case> cases{
        {"@, the word room in capitals and a trailing space", "@ROOM ", code, "room", std::nullopt},
        {"grok is looked up as a mention", "grok", code, "grok", std::nullopt},
        {"an unknown guest", "nobody", code, std::nullopt, std::string(BubbleActions::noGuest)},
        {"blank text", "room", {"u1", "  \n \n", "your message", std::nullopt}, std::nullopt,
         std::string(BubbleActions::nothingToShare)},
        {"a secret", "room", {"c2", "key = sk-test-123", "Claude's reply", "c2"}, std::nullopt,
         BubbleActions::holdsSecret("an API key")},
        {"a cut", "gemini", {"c3", "keep\nDROP this\nkeep too", "a code block", "c3"}, "gemini", std::nullopt,
         "keep\nkeep too", 10},
        {"a key shape the script misses", "room", {"c5", "token = ghp_" + std::string(36, 'Q'), "Claude's reply", "c5"}, std::nullopt,
         BubbleActions::holdsSecret("an API key")},
        {"a silent secret check shares nothing", "room", {"c4", "SILENT text", "Claude's reply", "c4"}, std::nullopt,
         std::string(BubbleActions::unchecked)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the last case's share and toast, so the counts and texts below belong to this
        // case alone.
        ShareStore::shared().save(key, {7, {}});
        auto ui = app->ui(session->id);
        ui->toastText.set(std::nullopt);
        locked = c.grab.id;
        // The results are read directly after this call, so the whole action, script check
        // included, has to finish before it returns.
        BubbleActions::act(HoverAction::shareWith(c.target), c.grab, context());
        EXPECT_FALSE(locked) << "every action unselects the bubble";
        EXPECT_EQ(ui->toastText.get(), c.toast);
        if (c.toast) {
            EXPECT_TRUE(ui->toastIsError);
        }
        auto stored = shares();
        // An ASSERT, because the lines below index the first share, which does not exist when
        // nothing was stored.
        ASSERT_EQ(stored.size(), c.to ? 1u : 0u);
        if (!c.to) continue;
        EXPECT_EQ(stored[0].to, *c.to);
        EXPECT_EQ(stored[0].by, "you");
        // An empty expectation means the text goes through unchanged. In the cut case "DROP this"
        // and its line end disappear, 9 + 1 = 10 characters, which is the cut expected below.
        EXPECT_EQ(stored[0].text, c.stored.empty() ? c.grab.text : c.stored);
        EXPECT_EQ(stored[0].note, Text::trim(c.grab.about));
        EXPECT_EQ(stored[0].cut, c.cut);
        EXPECT_EQ(stored[0].turn, 7);
        EXPECT_EQ(stored[0].id.size(), 36u);
    }
}

TEST_F(BubbleActionsTest, EveryOtherActionUnselectsTheBubble) {
    std::string copied;
    // Sends clipboard writes into a local string, so the desktop's clipboard is not touched.
    Clipboard::install({[&copied](const std::string& t) { copied = t; }, {}});
    const ChatLook::Grab grab{"u1", "make a deploy button", "your message", std::nullopt};
    using Kind = HoverAction::Kind;
    for (Kind kind : {Kind::copy, Kind::copyRaw, Kind::share, Kind::open, Kind::createButton, Kind::ask}) {
        SCOPED_TRACE(static_cast<int>(kind));
        locked = grab.id;
        // Asking needs a payload of who and what, so it has its own factory; the other kinds are
        // built from the kind alone.
        BubbleActions::act(kind == Kind::ask ? HoverAction::ask({"grok:grok-4.7", "context", std::nullopt}) : HoverAction::of(kind),
                           grab, context());
        EXPECT_FALSE(locked);
    }
    EXPECT_EQ(copied, grab.text);
    // Making a button comes before asking in the loop, so this also shows that asking leaves the
    // open form in place.
    EXPECT_EQ(app->ui(session->id)->mode.get().kind, SessionUI::Mode::Kind::action) << "the new-button form opened";
    EXPECT_TRUE(shares().empty());

    // Without a session: copy still works; sharing and making a button do nothing.
    copied.clear();
    BubbleActions::Context none{nullptr, app, [this] { locked.reset(); }};
    locked = grab.id;
    BubbleActions::act(HoverAction::of(Kind::copy), grab, none);
    EXPECT_EQ(copied, grab.text);
    // Nothing can be shared without a session, yet the bubble is still unselected.
    BubbleActions::act(HoverAction::shareWith("room"), grab, none);
    EXPECT_FALSE(locked);
    EXPECT_TRUE(shares().empty());
}

// The second argument answers whether a provider has a key. With grok alone the list is exactly
// that guest: the room itself is not offered while nobody is in it.
TEST_F(BubbleActionsTest, ShareTargets) {
    EXPECT_TRUE(BubbleActions::shareTargets(nullptr, [](const std::string&) { return true; }).empty()) << "no session";
    auto none = [](const std::string&) { return false; };
    EXPECT_TRUE(BubbleActions::shareTargets(session.get(), none).empty()) << "no keys, an empty room";
    auto grokOnly = [](const std::string& provider) { return provider == "grok"; };
    EXPECT_EQ(BubbleActions::shareTargets(session.get(), grokOnly), std::vector<std::string>{"grok"});
}

}  // namespace
}  // namespace tarvish::test
