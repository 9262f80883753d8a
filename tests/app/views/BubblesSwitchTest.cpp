// The Bubbles switch on the tab strip, pressed with real pointer clicks on the virtual display
// (xdotool): a session's real terminal shows a captured Claude Code screen of a run with two
// queued messages, and its transcript is known. Clicked off, the chat over the terminal and the
// prompt highlights go; clicked on, both come back. A click on a queued message's "Take it back"
// takes it out of Claude Code's queue through the session. With "Show all", every pane carries
// its own session's chat. Pictures of both states are kept in the build's pictures folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "../../gui/ChatPixels.hpp"
#include "../../sessions/ScreenFixture.hpp"
#include "../WindowTest.hpp"
#include "app/views/TerminalViews.hpp"
#include "chat/ChatModel.hpp"
#include "chat/ChatModels.hpp"
#include "chat/views/BubbleOverlay.hpp"
#include "chat/views/ChatOverlay.hpp"
#include "core/BarModel.hpp"
#include "platform/Paths.hpp"
#include "platform/Shell.hpp"
#include "platform/views/PictureRenderer.hpp"
#include "sessions/ViewPrefs.hpp"
#include "windows/WindowContext.hpp"
#include "windows/views/MainRootView.hpp"
#include "windows/views/MainStyle.hpp"
#include "windows/views/SessionGrid.hpp"

using namespace tarvish;
using namespace tarvish::test;

namespace {

constexpr const char* windowTitle = "Bubbles switch under test";

// The widget's middle in the window's coordinates, once the widget is laid out there and the
// window would hand a click at that point to it (none until then).
std::optional<graphene_point_t> middleOf(Gtk::Window& window, Gtk::Widget& widget) {
    if (!widget.get_mapped() || widget.get_width() <= 0 || widget.get_height() <= 0) return std::nullopt;
    graphene_point_t middle = GRAPHENE_POINT_INIT(static_cast<float>(widget.get_width()) / 2,
                                                  static_cast<float>(widget.get_height()) / 2);
    graphene_point_t at;
    if (!gtk_widget_compute_point(widget.gobj(), GTK_WIDGET(window.gobj()), &middle, &at)) return std::nullopt;
    GtkWidget* picked = gtk_widget_pick(GTK_WIDGET(window.gobj()), at.x, at.y, GTK_PICK_DEFAULT);
    if (!picked || (picked != widget.gobj() && !gtk_widget_is_ancestor(picked, widget.gobj()))) return std::nullopt;
    return at;
}

// Clicks the middle of a shown widget with the real pointer, through the X server, once the
// window has laid it out where the click lands (waits for that, bounded).
bool click(Gtk::Window& window, Gtk::Widget& widget) {
    std::optional<graphene_point_t> middle;
    if (!runUntil([&] { return bool(middle = middleOf(window, widget)); }, 30)) return false;
    const graphene_point_t at = *middle;
    double dx = 0, dy = 0;
    gtk_native_get_surface_transform(GTK_NATIVE(window.gobj()), &dx, &dy);
    auto found = Shell::runArgv({"xdotool", "search", "--onlyvisible", "--name", std::string("^") + windowTitle + "$"});
    const std::string id = found.out.substr(0, found.out.find('\n'));
    if (found.status != 0 || id.empty()) return false;
    return Shell::runArgv({"xdotool", "mousemove", "--window", id, std::to_string(static_cast<int>(at.x + dx)),
                           std::to_string(static_cast<int>(at.y + dy)), "click", "1"})
               .status == 0;
}

class BubblesSwitchTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        MainStyle::install();
        MainQueue::useRealClock();  // a display needs real frames
        useShippedScript();
        app->setBubbles(true);
        // The application's terminal, with its layers.
        Session::makeTerminal = [state = std::weak_ptr<AppState>(app)] {
            return std::unique_ptr<SessionTerminal>(makeTerminalView(state));
        };
    }
    void TearDown() override {
        app->viewPrefs().setShowAll(false);
        WindowTest::TearDown();
    }

    // A tab whose terminal shows Claude Code at work with two messages queued ("take me back",
    // "keep me queued"), as Claude Code drew it, and whose transcript is that run's so far.
    std::shared_ptr<Session> claudeAtWork(const std::string& name) {
        const std::string folder = dir.make(name);
        writeFile(folder + "/screen.bin", screenBytes(screenFixtureDir() + "/queued.json"));
        std::ifstream in(std::string(TARVISH_SOURCE_DIR) + "/tests/fixtures/claude-code/queued.jsonl");
        std::string transcript;
        for (std::string line; std::getline(in, line);) {
            if (line.find("\"operation\":\"remove\"") != std::string::npos) break;  // still queued
            for (auto [from, to] : {std::pair{"sleep 6", "sleep 8"}, {"first while busy", "take me back"},
                                    {"second while busy", "keep me queued"}})
                if (auto at = line.find(from); at != std::string::npos) line.replace(at, std::string(from).size(), to);
            transcript += line + "\n";
        }
        writeFile(folder + "/transcript.jsonl", transcript);
        // Drawn again, as Claude Code would for a smaller terminal, once the test asks.
        std::string rule;
        for (int i = 0; i < 40; ++i) rule += "\u2500";
        writeFile(folder + "/small.bin", "\x1b[2J\x1b[H\u276F Wait for it [[bash sleep 8]]\r\n\r\n\u25CF Running the command\r\n"
                                         "  \u23BF  $ sleep 8\r\n\r\n\u273B Combobulating\u2026 (3s)\r\n" +
                                             rule + "\r\n\u276F \r\n" + rule);
        auto session = open(folder, "clear; cat screen.bin; while :; do sleep 0.1; if [ -e redraw ]; then "
                                     "rm -f redraw; cat small.bin; fi; done");
        // Claude Code's hook says the prompt went in: Claude works, and this is its transcript.
        app->hookEvent(session->id, JSONValue::object({{"hook_event_name", "UserPromptSubmit"},
                                                       {"session_id", claudeSessionId(*session)},
                                                       {"transcript_path", folder + "/transcript.jsonl"},
                                                       {"cwd", folder},
                                                       {"prompt", "Wait for it [[bash sleep 8]]"}}));
        EXPECT_TRUE(runUntil([&] { return app->claudeActive(session->id); }, 30));
        EXPECT_EQ(app->transcriptPath(session->id), folder + "/transcript.jsonl");
        return session;
    }
    // Claude Code's own id of the session (one per tab here).
    static std::string claudeSessionId(const Session& s) { return "c1a0de00-0000-4000-8000-" + s.id.substr(s.id.size() - 12); }
    static bool showsBox(Session& s) {
        for (const auto& row : s.terminal->visibleRows())
            if (row.find("Press up to edit queued messages") != std::string::npos) return true;
        return false;
    }
    static BubbleOverlay& highlights(Session& s) {
        return *static_cast<BubbleOverlay*>(static_cast<TarvishTerminalView&>(*s.terminal).bubbleLayer());
    }
    std::string why(ChatOverlay* chat) {
        if (!chat) return ": no chat";
        std::string rows;
        for (const auto& r : app->session(app->order.get()[0])->terminal->visibleRows()) rows += r + "\n";
        return ": visible " + std::to_string(chat->get_visible()) + " mapped " + std::to_string(chat->get_mapped()) +
               " rows " + std::to_string(chat->rowIds().size()) + " cover " + std::to_string(chat->model().coverHeight.get()) +
               " items " + std::to_string(chat->model().items.get().size()) + "\n" + rows;
    }
    static bool chatShown(ChatOverlay* chat) {
        return chat && chat->get_visible() && chat->get_mapped() && !chat->rowIds().empty();
    }
    // Pixels of a kept picture that pass the test, left of `width`.
    static int pixels(const std::string& name, const std::function<bool(const Rgb&)>& test, int width = 1 << 20) {
        return ChatPixels::count(Png(picturesFolder() + "/" + name), test, width);
    }
    // The band left of the terminal's first cells, where a highlight's bar lies.
    static constexpr int leftEdge = 8 * PictureRenderer::scale;
    static constexpr auto userBubble = ChatPixels::userBubble;
    static constexpr auto highlightBar = ChatPixels::highlightBar;
    void keep(Gtk::Window& window, const std::string& name) {
        Glib::RefPtr<Gdk::Texture> picture;
        ASSERT_TRUE(runUntil([&] { return bool(picture = PictureRenderer::windowPicture(window)); }, 30)) << name;
        ASSERT_TRUE(gdk_texture_save_to_png(picture->gobj(), (picturesFolder() + "/" + name).c_str())) << name;
    }

    ProjectDir dir;
};

}  // namespace

TEST_F(BubblesSwitchTest, ClickingTheSwitchTakesTheChatAndHighlightsAwayAndBack) {
    auto session = claudeAtWork("shop");
    Gtk::Window window;
    window.set_title(windowTitle);
    window.set_decorated(false);
    window.set_default_size(1000, 760);
    auto* root = Gtk::make_managed<MainRootView>(app->windowContext());
    window.set_child(*root);
    window.present();
    ASSERT_TRUE(runUntil([&] { return showsBox(*session); }, 20)) << "the captured screen is shown";
    ASSERT_TRUE(runUntil([&] { return chatShown(root->chat()); }, 10)) << "the chat covers the terminal" << why(root->chat());
    ASSERT_TRUE(runUntil([&] { return highlights(*session).drawnBlocks() > 0; }, 30)) << "the prompts are highlighted";
    settle(0.3);
    keep(window, "bubbles-switch-on.png");

    Gtk::Button& bubbles = root->strip().bubblesSwitch();
    ASSERT_TRUE(click(window, bubbles));
    ASSERT_TRUE(runUntil([&] { return !app->viewPrefs().bubbles(); }, 30)) << "the click reached the switch";
    EXPECT_TRUE(runUntil([&] { return !root->chat(); }, 10)) << "the chat goes";
    EXPECT_TRUE(runUntil([&] { return highlights(*session).drawnBlocks() == 0; }, 10)) << "so do the highlights";
    settle(0.3);
    keep(window, "bubbles-switch-off.png");
    EXPECT_EQ(pixels("bubbles-switch-off.png", userBubble), 0) << "no bubble of the chat is left";
    EXPECT_EQ(pixels("bubbles-switch-off.png", highlightBar, leftEdge), 0) << "no prompt highlight is left";
    EXPECT_GT(pixels("bubbles-switch-on.png", userBubble), 1000) << "the user's messages were bubbles";

    ASSERT_TRUE(click(window, bubbles));
    ASSERT_TRUE(runUntil([&] { return app->viewPrefs().bubbles(); }, 30)) << "the second click reached the switch";
    EXPECT_TRUE(runUntil([&] { return chatShown(root->chat()); }, 10)) << "the chat is back";
    EXPECT_TRUE(runUntil([&] { return highlights(*session).drawnBlocks() > 0; }, BubbleOverlay::repaintInterval + 10))
        << "the highlights are back";

    // "Take it back" on the first queued message, clicked where it shows.
    ChatOverlay* chat = root->chat();
    ASSERT_TRUE(chat);
    std::vector<std::string> queued;
    for (const auto& id : chat->rowIds())
        if (id.rfind("queued-", 0) == 0) queued.push_back(id);
    ASSERT_EQ(queued.size(), 2u) << "both queued messages show";
    Gtk::Button* back = nullptr;
    std::function<void(Gtk::Widget&)> look = [&](Gtk::Widget& w) {
        if (auto* b = dynamic_cast<Gtk::Button*>(&w); b && b->get_tooltip_text() == "Take it back") back = b;
        for (auto* c = w.get_first_child(); c && !back; c = c->get_next_sibling()) look(*c);
    };
    look(*chat->rowOf(queued[0]));
    ASSERT_TRUE(back);
    ASSERT_TRUE(runUntil([&] { return back->get_mapped() && back->get_width() > 0; }, 30));
    settle(0.5);  // the chat has scrolled to its end
    const size_t logged = readFile(Paths::logFile()).size();
    ASSERT_TRUE(click(window, *back));
    EXPECT_TRUE(runUntil([&] {
        return readFile(Paths::logFile()).substr(logged).find("unqueue: taking 1 of 2 queued messages back") != std::string::npos;
    }, 5)) << readFile(Paths::logFile()).substr(logged);

    // The turn is over (Claude Code idle in its box): the chat goes and the prompts show
    // highlighted in the terminal.
    static_cast<TarvishTerminalView&>(*session->terminal).terminal()->showText(
        "\x1b[25;1H\x1b[2K");  // the working line goes
    EXPECT_TRUE(runUntil([&] { return !chatShown(root->chat()); }, 30)) << why(root->chat());
    EXPECT_TRUE(runUntil([&] { return highlights(*session).drawnBlocks() > 0; }, 30));
    settle(0.3);
    keep(window, "bubbles-switch-idle.png");
    EXPECT_GT(pixels("bubbles-switch-idle.png", highlightBar, leftEdge), 100) << "the prompts' left bars show";
    EXPECT_EQ(pixels("bubbles-switch-idle.png", userBubble), 0);
    window.unset_child();
}

TEST_F(BubblesSwitchTest, EveryPaneOfTheGridShowsItsOwnSessionsChat) {
    auto a = claudeAtWork("alpha");
    auto b = claudeAtWork("beta");
    Gtk::Window window;
    window.set_title(windowTitle);
    window.set_decorated(false);
    window.set_default_size(1200, 760);
    auto* root = Gtk::make_managed<MainRootView>(app->windowContext());
    window.set_child(*root);
    window.present();
    ASSERT_TRUE(runUntil([&] { return showsBox(*a) && showsBox(*b); }, 20));
    app->viewPrefs().setShowAll(true);
    ASSERT_TRUE(runUntil([&] { return root->grid() && root->grid()->rows().builtWidth() > 0; }, 10));
    settle(0.5);
    // Claude Code draws its screen again for the pane's smaller size.
    for (const auto& s : {a, b}) writeFile(s->project + "/redraw", "");
    for (const auto& s : {a, b}) {
        SCOPED_TRACE(s->project);
        ChatOverlay* chat = nullptr;
        EXPECT_TRUE(runUntil([&] { return chatShown(chat = root->grid()->chat(s->id)); }, 10));
        if (!chat) continue;
        EXPECT_EQ(&chat->model(), app->chats().of(app->session(s->id)).get()) << "each its own session's";
        EXPECT_EQ(chat->chatKey(), claudeSessionId(*s));
        EXPECT_TRUE(runUntil([&] { return chat->model().coverHeight.get() == 5 * s->terminal->cellHeight(); }, 30))
            << "down to the working line: " << chat->model().coverHeight.get();
        auto adj = chat->scroller().get_vadjustment();
        EXPECT_TRUE(runUntil([&] { return adj->get_upper() > adj->get_page_size() && adj->get_value() + adj->get_page_size() >= adj->get_upper() - 1; }, 30))
            << "a chat taller than its pane opens at its end: " << adj->get_value() << " of " << adj->get_upper() - adj->get_page_size();
    }
    settle(0.3);
    keep(window, "bubbles-grid.png");
    window.unset_child();
}
