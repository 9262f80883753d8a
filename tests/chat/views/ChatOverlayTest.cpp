// The chat over the terminal on a real display: every kind of row drawn as a still picture, and
// live, the chat covering the rows above the working line, the band under it blanked, the rest
// left to the terminal, rows kept by id and the chat following its end.
#include "chat/views/ChatOverlay.hpp"

#include <gtest/gtest.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/overlay.h>

#include <filesystem>

#include "../../TestSupport.hpp"
#include "../../sessions/ScreenFixture.hpp"
#include "../../support/ProjectDir.hpp"
#include "../ChatWorld.hpp"
#include "../../gui/ChatPixels.hpp"
#include "../../gui/GuiSupport.hpp"
#include "../../gui/PictureMarks.hpp"
#include "../../gui/Png.hpp"
#include "chat/ChatModel.hpp"
#include "chat/views/ChatPictures.hpp"
#include "chat/views/GrabView.hpp"
#include "platform/views/PictureRenderer.hpp"
#include "core/CoreEngine.hpp"
#include "sessions/Session.hpp"
#include "sessions/SessionTerminal.hpp"
#include "platform/MainQueue.hpp"
#include "platform/Paths.hpp"
#include "platform/Shell.hpp"
#include "room/Asker.hpp"
#include "room/RoomStore.hpp"
#include "windows/views/MainStyle.hpp"

using namespace tarvish;

namespace {

std::string picturePath(const std::string& name) {
    const std::string dir = std::string(TARVISH_BUILD_DIR) + "/pictures";
    std::filesystem::create_directories(dir);
    return dir + "/" + name;
}

ChatItem you(const std::string& id, const std::string& text) { return {id, ChatItem::You{text}, std::nullopt}; }
ChatItem claude(const std::string& id, const std::string& text, bool asks = false) {
    return {id, ChatItem::Claude{text, asks}, std::nullopt};
}

// Grok's answer "g1" with this text.
AskedAnswer grokAnswer(const std::string& text) {
    AskedAnswer answer;
    answer.id = "g1";
    answer.who = "grok:grok-4.7";
    answer.answer = text;
    return answer;
}

std::vector<ChatItem> everyKind() {
    const AskedAnswer answer = grokAnswer("Looks right to me: the discount belongs before the tax.");
    std::string detail;
    for (int i = 1; i <= 12; ++i) detail += "line " + std::to_string(i) + (i % 3 ? "\n" : "\n\n");
    return {
        you("u1", "Run the tests and fix anything that fails"),
        {"w1", ChatItem::Work{{{"t1", "Bash(npm test)", detail, true}, {"t2", "Read(src/checkout.ts)", "", false}}}, std::nullopt},
        claude("c1", "The discount is taken off **after** tax. Here is the fix:\n```ts\nconst total = addTax(applyDiscount(price));\n```\nRun `npm test` again."),
        {"w2", ChatItem::Work{{{"t3", "Update(src/checkout.ts)", "1 line changed", false}}}, std::nullopt},
        claude("c2", "Shall I also check *refund.ts*?", true),
        {"asked-g1", answer, std::nullopt},
        {"n1", ChatItem::Note{"Grok joined the chat"}, std::nullopt},
        you("queued-x", "and then commit it"),
    };
}

// The text a button shows: its label, or the label inside a button drawn with an icon.
std::string shown(Gtk::Button& b) {
    if (!b.get_label().empty()) return b.get_label();
    std::function<std::string(Gtk::Widget&)> text = [&](Gtk::Widget& w) -> std::string {
        if (auto* l = dynamic_cast<Gtk::Label*>(&w)) return l->get_text();
        for (auto* c = w.get_first_child(); c; c = c->get_next_sibling())
            if (auto t = text(*c); !t.empty()) return t;
        return "";
    };
    return text(b);
}

template <class W>
W* find(Gtk::Widget& root, const std::function<bool(W&)>& match) {
    if (auto* w = dynamic_cast<W*>(&root); w && match(*w)) return w;
    for (auto* c = root.get_first_child(); c; c = c->get_next_sibling())
        if (auto* found = find<W>(*c, match)) return found;
    return nullptr;
}

// Every kind of row live in a 700 by 500 window, the chat over a bright red stand-in for the
// terminal so that what covers it shows: covered down to 300, one row 16 high, the band under
// the working line 48.
struct LiveChat {
    ChatModel model{everyKind(), 300};
    Gtk::Window* window = new Gtk::Window();
    Gtk::Overlay stack;
    Gtk::DrawingArea terminal;
    std::unique_ptr<ChatOverlay> chat;

    explicit LiveChat(CoreEngine& engine) {
        model.rowHeight.set(16);
        model.lowerHeight.set(48);
        window->set_default_size(700, 500);
        terminal.set_draw_func([](const Cairo::RefPtr<Cairo::Context>& cr, int, int) {
            cr->set_source_rgb(1, 0, 0);
            cr->paint();
        });
        stack.set_child(terminal);
        chat = std::make_unique<ChatOverlay>(model, std::weak_ptr<Session>(), &engine, ChatOverlay::Options{});
        stack.add_overlay(*chat);
        window->set_child(stack);
        window->present();
    }
    ~LiveChat() {
        stack.remove_overlay(*chat);
        window->unset_child();
        window->destroy();
        delete window;
    }
    // Shown with its rows laid out.
    bool shown() {
        return test::runUntil([&] { return chat->get_height() > 300 && chat->scroller().get_vadjustment()->get_upper() > 300; });
    }
    // Where the grabbed bubble lies in the rows, whatever the scroll, and in the chat's view.
    double placeInRows(Gtk::Widget& bubble) {
        double x = 0, y = 0;
        Gtk::Widget* rows = chat->scroller().get_child()->get_first_child();
        return rows && bubble.translate_coordinates(*rows, 0, 0, x, y) ? y : -1;
    }
    double placeInView(Gtk::Widget& bubble) {
        double x = 0, y = 0;
        return bubble.translate_coordinates(chat->scroller(), 0, 0, x, y) ? y : 1e9;
    }
};

}  // namespace

TEST(ChatOverlay, StillPictureOfEveryRowKind) {
    test::ensureGtk();
    const std::string png = picturePath("chat-every-kind.png");
    ASSERT_TRUE(ChatPictures::draw(everyKind(), true, png));
    test::Png picture(png);
    ASSERT_TRUE(picture.ok());
    EXPECT_EQ(picture.width(), 900 * PictureRenderer::scale);
    EXPECT_GT(picture.count(test::Rgb::hex(0x2A2A2A)), 1000) << "the code block's box";
    EXPECT_GT(picture.count(test::Rgb::hex(0x26345F)), 1000) << "Claude's question bubble";
}

// The mode as a user runs it on a transcript of Claude Code's: the prompts as the user's bubbles
// on the left; with "group", the two guests' answers on the right under the last prompt, where
// the plain chat has none.
TEST(ChatOverlay, TheBubblesModeDrawsATranscriptPlainAndAsAGroup) {
    test::TempDir home;
    const std::string transcript = TARVISH_SOURCE_DIR "/tests/fixtures/claude-code/transcript.jsonl";
    const auto bubble = test::ChatPixels::userBubble;
    const auto ground = test::near(test::Rgb::hex(0x202020), 0);
    const struct {
        const char* name;
        std::vector<std::string> more;
        std::vector<test::Mark> marks;
    } rows[] = {
        {"plain", {},
         {{"the first prompt", {40, 30, 800, 70}, bubble, 0.6},
          {"nothing on the right", {1080, 30, 700, 400}, ground, 1}}},
        {"group", {"16", "group"},
         {{"the first prompt", {40, 30, 800, 70}, bubble, 0.6},
          {"Grok's answer", {900, 340, 860, 180}, test::near(test::Rgb::hex(0x333333)), 0.8},
          {"Gemini's answer", {900, 610, 860, 160}, test::near(test::Rgb::hex(0x2E2450)), 0.8}}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string png = picturePath(std::string("chat-transcript-") + r.name + ".png");
        std::filesystem::remove(png);
        std::vector<std::string> argv{TARVISH_BUILD_DIR "/tarvish-app", "--render-bubbles", transcript, png};
        argv.insert(argv.end(), r.more.begin(), r.more.end());
        auto run = Shell::runArgv(argv, std::nullopt, std::nullopt,
                                  {{"HOME", home.path()}, {"TARVISH_DIR", home.path() + "/.tarvish"}}, 60);
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_EQ(run.out, "wrote " + png + "\n");
        test::Png picture(png);
        ASSERT_TRUE(picture.ok());
        EXPECT_EQ(picture.width(), 900 * PictureRenderer::scale);
        test::expectMarks(picture, r.marks, png);
    }
}

TEST(ChatOverlay, LiveCoversAboveTheWorkingLineAndKeepsRowsById) {
    test::ensureGtk();
    MainStyle::install();  // the application's look, popovers included
    CoreEngine engine(Paths::resources() + "/tarvish-core.js");
    LiveChat live(engine);
    ChatModel& model = live.model;
    Gtk::Overlay& stack = live.stack;
    ChatOverlay& chat = *live.chat;
    ASSERT_TRUE(live.shown());

    EXPECT_EQ(chat.rowIds(), (std::vector<std::string>{"u1", "w1", "c1", "w2", "c2", "asked-g1", "n1", "queued-x"}));
    EXPECT_TRUE(chat.contains(10, 100)) << "the chat takes the pointer";
    EXPECT_FALSE(chat.contains(10, 308)) << "the working line is the terminal's";
    EXPECT_FALSE(chat.contains(10, 340)) << "so is the band under it";
    EXPECT_FALSE(chat.contains(10, 450)) << "and the input box";

    const std::string png = picturePath("chat-live.png");
    ASSERT_TRUE(PictureRenderer::snapshot(stack, png));
    test::Png picture(png);
    const int s = PictureRenderer::scale;
    EXPECT_EQ(picture.at(690 * s, 299 * s), test::Rgb::hex(0x202020)) << "the chat reaches down to 300";
    EXPECT_EQ(picture.at(690 * s, 308 * s), test::Rgb::hex(0xFF0000)) << "the working line shows";
    EXPECT_EQ(picture.at(690 * s, 317 * s), test::Rgb::hex(0x202020)) << "the band from 316";
    EXPECT_EQ(picture.at(690 * s, 363 * s), test::Rgb::hex(0x202020)) << "to 364";
    EXPECT_EQ(picture.at(690 * s, 366 * s), test::Rgb::hex(0xFF0000)) << "the input box shows";

    // Scrolled to the end once the rows are allocated.
    auto adj = chat.scroller().get_vadjustment();
    EXPECT_TRUE(test::runUntil([&] { return adj->get_value() + adj->get_page_size() >= adj->get_upper() - 1; }));

    // The grab on a real bubble: rest on it, click, the bar shows; a button acts and unselects.
    auto* grab = find<GrabView>(chat, [](GrabView& g) { return g.grab().id() == "c1-1"; });
    ASSERT_TRUE(grab) << "the code block of c1 is grabbed as c1-1";
    EXPECT_TRUE(find<GrabView>(chat, [](GrabView& g) { return g.grab().id() == "w1"; })) << "the work group";
    EXPECT_TRUE(find<GrabView>(chat, [](GrabView& g) { return g.grab().id() == "c2"; })) << "the question";
    // The bubble is scrolled into view first, as the pointer can only rest on what shows: the
    // bar of a bubble above the chat's top has no room on the screen. The chat stops following
    // its end once its rows have their heights; after that it stays where it is put.
    ASSERT_TRUE(test::runUntil([&] { return !chat.followingEnd(); }, 30)) << "the chat settles at its end";
    double gx = 0, gy = 0;
    auto shows = [&] {
        return grab->translate_coordinates(chat.scroller(), 0, 0, gx, gy) && gy >= 0 && gy < chat.scroller().get_height();
    };
    // Its place among the rows, whatever the scroll.
    Gtk::Widget* rows = chat.scroller().get_child()->get_first_child();
    ASSERT_TRUE(rows && grab->translate_coordinates(*rows, 0, 0, gx, gy));
    adj->set_value(std::max(0.0, gy - 8));
    chat.scroller().queue_allocate();
    ASSERT_TRUE(test::runUntil(shows, 30)) << "the bubble shows";
    test::settle();
    ASSERT_TRUE(shows()) << "and stays in view";
    grab->grab().entered();
    ASSERT_TRUE(test::runUntil([&] { return grab->grab().ghost(); }, 30));
    test::settle();  // a frame draws the new look before it is pictured
    EXPECT_TRUE(PictureRenderer::snapshot(stack, picturePath("chat-resting.png")));
    grab->grab().clicked();
    EXPECT_EQ(chat.locked().get(), std::optional<std::string>("c1-1"));
    ASSERT_TRUE(test::runUntil([&] { return grab->bar().get_visible(); }, 30));
    test::settle();
    ASSERT_TRUE(PictureRenderer::snapshot(stack, picturePath("chat-selected.png")));
    // The bar is a popover of its own: pictured on its own.
    ASSERT_TRUE(PictureRenderer::snapshot(grab->bar(), picturePath("chat-grab-bar.png")));
    EXPECT_GT(test::Png(picturePath("chat-grab-bar.png")).sampledColours(4), 4u) << "the bar's buttons are drawn";
    auto* close = find<Gtk::Button>(*grab->bar().get_child(), [](Gtk::Button& b) { return shown(b) == "Ask"; });
    ASSERT_TRUE(close);
    g_signal_emit_by_name(close->gobj(), "clicked");
    EXPECT_TRUE(grab->grab().askOpen());
    ASSERT_TRUE(test::runUntil([&] { return grab->askPanel().get_mapped() && grab->askPanel().get_width() > 0; }, 30));
    test::settle();
    ASSERT_TRUE(PictureRenderer::snapshot(grab->askPanel(), picturePath("chat-ask-panel.png")));
    auto* copy = find<Gtk::Button>(*grab->bar().get_child(), [](Gtk::Button& b) { return shown(b) == "Copy"; });
    ASSERT_TRUE(copy);
    g_signal_emit_by_name(copy->gobj(), "clicked");
    EXPECT_FALSE(chat.locked().get()) << "an action unselects the bubble";
    EXPECT_TRUE(test::runUntil([&] { return !grab->bar().get_visible(); }, 30));

    // One more item builds one more row; a changed item rebuilds only its own.
    const int built = chat.rowsBuilt();
    auto items = model.items.get();
    Gtk::Widget* first = chat.rowOf("u1");
    items.push_back(claude("c3", "All green."));
    model.items.set(items);
    EXPECT_EQ(chat.rowsBuilt(), built + 1);
    EXPECT_EQ(chat.rowOf("u1"), first) << "unchanged rows are kept";
    items[2] = claude("c1", "Edited.");
    model.items.set(items);
    EXPECT_EQ(chat.rowsBuilt(), built + 2);
    EXPECT_EQ(chat.rowIds().back(), "c3");
    EXPECT_TRUE(test::runUntil([&] { return adj->get_value() + adj->get_page_size() >= adj->get_upper() - 1; }))
        << "the new row is scrolled into view";

    // Folding a group rebuilds that row only.
    chat.toggle("w1");
    EXPECT_EQ(chat.rowsBuilt(), built + 3);

    // 40 covered points show nothing; 40.5 do; an empty chat never shows.
    model.coverHeight.set(40);
    EXPECT_FALSE(chat.get_visible());
    model.coverHeight.set(40.5);
    EXPECT_TRUE(chat.get_visible());
    model.items.set({});
    EXPECT_FALSE(chat.get_visible());
}

// The bar of a bubble selected while it lies above the chat's top (a click on its last visible
// line, or a lock kept while the chat scrolls on) is laid out at its own width, not squeezed.
TEST(ChatOverlay, TheBarOfABubbleAboveTheTopKeepsItsWidth) {
    test::ensureGtk();
    MainStyle::install();
    CoreEngine engine(Paths::resources() + "/tarvish-core.js");
    LiveChat live(engine);
    ChatOverlay& chat = *live.chat;
    ASSERT_TRUE(live.shown());
    auto* grab = find<GrabView>(chat, [](GrabView& g) { return g.grab().id() == "c1-1"; });
    ASSERT_TRUE(grab);
    test::settle(0.3);  // the chat's following of its end has settled

    auto adj = chat.scroller().get_vadjustment();
    const double top = live.placeInRows(*grab);
    ASSERT_GE(top, 0);
    ASSERT_LT(top + grab->get_height() + 60, adj->get_upper() - adj->get_page_size()) << "room to scroll it off";
    adj->set_value(top + grab->get_height() + 60);
    chat.scroller().queue_allocate();
    ASSERT_TRUE(test::runUntil([&] { return live.placeInView(*grab) + grab->get_height() < 0; }, 30)) << "above the top";

    grab->grab().entered();
    ASSERT_TRUE(test::runUntil([&] { return grab->grab().ghost(); }, 30));
    grab->grab().clicked();
    ASSERT_TRUE(test::runUntil([&] { return grab->bar().get_visible() && grab->bar().get_width() > 0; }, 30));
    test::settle();
    int least = 0, natural = 0, b1 = 0, b2 = 0;
    Gtk::Widget& buttons = *grab->bar().get_child();
    buttons.measure(Gtk::Orientation::HORIZONTAL, -1, least, natural, b1, b2);
    // The measure counts the bar's padding; its border box is what it was given.
    graphene_rect_t given;
    ASSERT_TRUE(gtk_widget_compute_bounds(buttons.gobj(), buttons.gobj(), &given));
    EXPECT_GE(given.size.width, least) << "the buttons get their room";
    EXPECT_GT(least, 100);
    ASSERT_TRUE(PictureRenderer::snapshot(grab->bar(), picturePath("chat-grab-bar-above.png")));
    EXPECT_GT(test::Png(picturePath("chat-grab-bar-above.png")).sampledColours(4), 4u) << "the bar's buttons are drawn";
    // It points at the view's top edge; once the bubble is scrolled back, at its corner again.
    auto pointedAt = [&] {
        Gdk::Rectangle at;
        double x = 0, y = 0;
        return grab->bar().get_pointing_to(at) && grab->translate_coordinates(chat.scroller(), at.get_x(), at.get_y(), x, y)
                   ? y
                   : -1;
    };
    EXPECT_EQ(pointedAt(), 0);
    adj->set_value(std::max(0.0, top - 8));
    const double corner = grab->get_height() + GrabView::barGap - 1;
    EXPECT_TRUE(test::runUntil([&] { return pointedAt() == live.placeInView(*grab) + corner && pointedAt() > 0; }, 30))
        << pointedAt() << " " << live.placeInView(*grab);
    EXPECT_TRUE(grab->bar().get_visible());
}

// "Take it back" on a queued message takes that message out of Claude Code's queue through the
// session (the screen shows two queued; the session's typing starts with the one asked for).
TEST(ChatOverlay, TakeItBackUnqueuesThroughTheSession) {
    test::ensureGtk();
    test::ProjectDir project;
    test::ChatWorld tab(Paths::resources() + "/tarvish-core.js", project.path());
    auto session = tab.session;
    auto* terminal = static_cast<HeadlessTerminal*>(session->terminal.get());
    terminal->model = test::loadScreen(test::screenFixtureDir() + "/queued.json");
    ChatModel model({you("queued-1", "take me back"), you("pending-2", "sent a moment ago")}, 300);
    ChatOverlay chat(model, session, &tab.world->engine, {});
    auto* back = find<Gtk::Button>(chat, [](Gtk::Button& b) { return b.get_tooltip_text() == "Take it back"; });
    ASSERT_TRUE(back) << "a queued message of a session can be taken back";
    EXPECT_EQ(find<Gtk::Button>(*chat.rowOf("pending-2"), [](Gtk::Button& b) { return b.get_tooltip_text() == "Take it back"; }),
              nullptr)
        << "a sent message cannot";
    const size_t before = test::readFile(Paths::logFile()).size();
    g_signal_emit_by_name(back->gobj(), "clicked");
    EXPECT_NE(test::readFile(Paths::logFile()).substr(before).find("unqueue: taking 1 of 2 queued messages back"),
              std::string::npos);
    session.reset();
}

namespace {

// A label of the widget's with this text, shown.
Gtk::Label* labelSaying(Gtk::Widget& root, const std::string& text) {
    return find<Gtk::Label>(root, [&](Gtk::Label& l) { return std::string(l.get_text()) == text && l.is_drawable(); });
}

// One session (a tab of a world of its own) and its chat over a stand-in terminal in a window,
// so that rows draw as they do over a tab.
struct SessionChat {
    test::ProjectDir project;
    test::ChatWorld tab{Paths::resources() + "/tarvish-core.js", project.path()};
    std::shared_ptr<Session> session = tab.session;
    ChatModel model;
    Gtk::Window* window = new Gtk::Window();
    std::unique_ptr<ChatOverlay> chat;

    explicit SessionChat(std::vector<ChatItem> items) : model(std::move(items), 300) {
        chat = std::make_unique<ChatOverlay>(model, session, &tab.world->engine, ChatOverlay::Options{});
        window->set_default_size(700, 500);
        window->set_child(*chat);
        window->present();
    }
    ~SessionChat() {
        window->unset_child();
        window->destroy();
        delete window;
        chat.reset();
        session.reset();
    }
    std::string key() const { return Asker::storeKey(*session); }
};

}  // namespace

// A message sent while Claude works shows at once; the transcript not logging it within 90
// seconds makes it "waiting". Nothing in the chat's items changes meanwhile, yet the caption
// comes while the chat shows.
TEST(ChatOverlay, ASentMessageTheTranscriptHasNotLoggedTurnsWaiting) {
    test::ensureGtk();
    MainQueue::useVirtualClock();
    const auto saved = ChatModel::clock;
    ChatModel::clock = [] {
        return ChatItem::Date(std::chrono::seconds(2'000'000'000)) +
               std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::duration<double>(MainQueue::now()));
    };
    {
        SessionChat live({you("u1", "first"), {"pending-1", ChatItem::You{"are you there?"}, ChatModel::clock()}});
        ASSERT_TRUE(test::runUntil([&] { return live.chat->get_mapped() && live.chat->rowOf("pending-1"); }));
        EXPECT_FALSE(labelSaying(*live.chat->rowOf("pending-1"), "waiting")) << "just sent";
        MainQueue::advance(60);
        test::settle();
        EXPECT_FALSE(labelSaying(*live.chat->rowOf("pending-1"), "waiting")) << "a minute on";
        MainQueue::advance(31);
        EXPECT_TRUE(test::runUntil([&] { return labelSaying(*live.chat->rowOf("pending-1"), "waiting") != nullptr; }, 5))
            << "91 seconds on";
        EXPECT_FALSE(labelSaying(*live.chat->rowOf("u1"), "waiting")) << "a logged message never waits";
    }
    ChatModel::clock = saved;
    MainQueue::useRealClock();
}

// A message naming a guest who can answer says so over its text ("asked Opus": the Claude
// models can always answer); one naming nobody, or a file, has no such line.
TEST(ChatOverlay, AMessageNamingAGuestSaysWhoWasAsked) {
    test::ensureGtk();
    SessionChat live({you("u1", "@opus is this the right fix?"), you("u2", "look at @src/a.ts please"),
                      you("u3", "@opus and @haiku, what do you think?")});
    ASSERT_TRUE(test::runUntil([&] { return live.chat->get_mapped(); }));
    EXPECT_TRUE(labelSaying(*live.chat->rowOf("u1"), "asked Opus"));
    EXPECT_FALSE(find<Gtk::Label>(*live.chat->rowOf("u2"), [](Gtk::Label& l) { return l.get_text().find("asked") == 0; }));
    EXPECT_TRUE(labelSaying(*live.chat->rowOf("u3"), "asked Opus and Haiku"));
}

// A guest's answer offers Leave while that guest sits in the chat's room; pressing it takes the
// guest out, and the link goes. Reply starts a message to the guest in Claude Code's input.
TEST(ChatOverlay, AGuestsAnswerLeavesTheRoomAndReplies) {
    test::ensureGtk();
    const AskedAnswer answer = grokAnswer("Looks right to me.");
    SessionChat live({you("u1", "is it right?"), {"asked-g1", answer, std::nullopt}});
    ASSERT_TRUE(test::runUntil([&] { return live.chat->get_mapped(); }));
    auto button = [&](const std::string& text) {
        return find<Gtk::Button>(*live.chat->rowOf("asked-g1"), [&](Gtk::Button& b) { return shown(b) == text && b.is_drawable(); });
    };
    EXPECT_FALSE(button("Leave")) << "grok is not in the room";

    RoomStore::shared().add(live.key(), "grok", false);
    ASSERT_TRUE(test::runUntil([&] { return button("Leave") != nullptr; }, 5)) << "grok sits in the room now";
    g_signal_emit_by_name(button("Leave")->gobj(), "clicked");
    EXPECT_TRUE(RoomStore::shared().room(live.key()).empty()) << "grok left";
    EXPECT_TRUE(test::runUntil([&] { return button("Leave") == nullptr; }, 5)) << "the link goes with it";

    auto* terminal = static_cast<HeadlessTerminal*>(live.session->terminal.get());
    ASSERT_TRUE(button("Reply"));
    g_signal_emit_by_name(button("Reply")->gobj(), "clicked");
    EXPECT_NE(terminal->sent.find("@Grok "), std::string::npos) << terminal->sent;
}

// Claude's question is headed by Tarvish's face, in its blue "open" mood, not a plain dot.
TEST(ChatOverlay, ClaudesQuestionIsHeadedByTheAvatar) {
    test::ensureGtk();
    const std::string png = picturePath("chat-question-avatar.png");
    ASSERT_TRUE(ChatPictures::draw({claude("c1", "Shall I also check refund.ts?", true)}, false, png));
    test::Png picture(png);
    ASSERT_TRUE(picture.ok());
    // The head: above the question's bubble, at the row's left.
    int bubbleTop = -1;
    for (int y = 0; y < picture.height() && bubbleTop < 0; ++y)
        for (int x = 0; x < picture.width() / 2 && bubbleTop < 0; ++x)
            if (picture.at(x, y) == test::Rgb::hex(0x26345F)) bubbleTop = y;
    ASSERT_GT(bubbleTop, 0);
    int blue = 0, white = 0;
    for (int y = 0; y < bubbleTop; ++y)
        for (int x = 0; x < 60 * PictureRenderer::scale; ++x) {
            const auto c = picture.at(x, y);
            blue += c.b > 200 && c.r < 170 && c.g < 200;
            white += c.r > 235 && c.g > 235 && c.b > 235;
        }
    EXPECT_GT(blue, 40) << "the avatar's blue face";
    EXPECT_LT(white, 10) << "no white dot";
}

// A guest's answer in a picture is drawn as it reads, none of its text selected (the picture's
// window gives the first widget that takes the keyboard its focus, and a focused text selects
// itself whole).
TEST(ChatOverlay, AGuestsAnswerInAPictureHasNoTextSelected) {
    test::ensureGtk();
    const AskedAnswer answer = grokAnswer("Agreed: one column when it's just the two of you reads like the terminal.");
    const std::string png = picturePath("chat-answer-unselected.png");
    ASSERT_TRUE(ChatPictures::draw({you("u1", "One column or two?"), {"asked-g1", answer, std::nullopt}}, true, png));
    test::Png picture(png);
    ASSERT_TRUE(picture.ok());
    // Grok's bubble is grey with white words: a selection's blue highlight would tint it.
    int tinted = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = picture.width() / 2; x < picture.width(); ++x) {
            const auto c = picture.at(x, y);
            tinted += c.b > c.r + 30 && c.b > 90;
        }
    EXPECT_LT(tinted, 50) << "no text selected in the answer";
}
