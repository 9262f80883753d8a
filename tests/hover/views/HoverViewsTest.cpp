// The select overlay's views on a real display: the bar's grid, the answer card's text and
// scrolling, the key field's empty paste, and the pane pictures.
#include <gtest/gtest.h>

#include <gtkmm/label.h>
#include <gtkmm/passwordentry.h>
#include <gtkmm/scrolledwindow.h>

#include "../../TestSupport.hpp"
#include "../../gui/GuiSupport.hpp"
#include "../../gui/ChatPixels.hpp"
#include "../../gui/PictureMarks.hpp"
#include "../../gui/Png.hpp"
#include "guests/views/GuestKeyField.hpp"
#include "hover/views/AskedAnswerView.hpp"
#include "hover/views/HoverButtons.hpp"
#include "hover/views/HoverPicture.hpp"
#include "platform/views/PictureRenderer.hpp"
#include "../../support/ProviderServer.hpp"
#include "guests/Guest.hpp"
#include "guests/GuestKeys.hpp"
#include "platform/Shell.hpp"

using namespace tarvish;

namespace {

struct InWindow {
    explicit InWindow(Gtk::Widget* content) {
        test::ensureGtk();
        window = new Gtk::Window();
        window->set_child(*content);
        window->present();
        test::runUntil([content] { return content->get_width() > 0; });
        test::settle(0.1);
    }
    ~InWindow() {
        window->destroy();
        delete window;
    }
    Gtk::Window* window;
};

std::vector<Gtk::Button*> buttonsLabelled(Gtk::Widget& root, const std::string& text) {
    std::vector<Gtk::Button*> out;
    std::function<void(Gtk::Widget&)> walk = [&](Gtk::Widget& w) {
        if (auto* b = dynamic_cast<Gtk::Button*>(&w)) {
            std::function<bool(Gtk::Widget&)> has = [&](Gtk::Widget& c) {
                if (auto* l = dynamic_cast<Gtk::Label*>(&c); l && std::string(l->get_text()) == text) return true;
                for (auto* k = c.get_first_child(); k; k = k->get_next_sibling())
                    if (has(*k)) return true;
                return false;
            };
            if (has(*b)) out.push_back(b);
        }
        for (auto* c = w.get_first_child(); c; c = c->get_next_sibling()) walk(*c);
    };
    walk(root);
    return out;
}

template <typename W>
size_t count(Gtk::Widget& root) {
    size_t n = dynamic_cast<W*>(&root) ? 1 : 0;
    for (auto* c = root.get_first_child(); c; c = c->get_next_sibling()) n += count<W>(*c);
    return n;
}

Gtk::Label* answerLabel(Gtk::Widget& root) {
    auto found = test::widgetsWithClass<Gtk::Label>(root, "answer-text");
    return found.empty() ? nullptr : found.front();
}

}  // namespace

TEST(HoverViews, TheGridGivesAskBothColumnsOnlyWhenItIsAlone) {
    test::ensureGtk();
    // Ask spans both columns when it is alone on the last row (five buttons, Open among them).
    const struct {
        bool openable;
        bool spans;
    } cases[] = {{true, true}, {false, false}};
    for (const auto& c : cases) {
        auto* bar = Gtk::make_managed<HoverButtons>(HoverButtonStyle::grid, c.openable, std::vector<std::string>{}, nullptr);
        InWindow shown(bar);
        auto ask = buttonsLabelled(*bar, "Ask");
        ASSERT_EQ(ask.size(), 1u);
        const int column = HoverButtons::buttonWidth;
        EXPECT_EQ(ask[0]->get_width(), c.spans ? 2 * column + 4 : column) << (c.openable ? "with Open" : "without Open");
        for (const char* label : {"Create Button"})
            EXPECT_EQ(buttonsLabelled(*bar, label).front()->get_width(), column) << label;
        EXPECT_EQ(buttonsLabelled(*bar, "Open").size(), c.openable ? 1u : 0u);
        EXPECT_EQ(buttonsLabelled(*bar, "Create Button").size(), 1u);
    }
    // Measured still, the bar with Open is taller in the grid and wider in a row.
    auto with = HoverButtons::sizes(true), without = HoverButtons::sizes(false);
    EXPECT_GT(with.grid.height, without.grid.height);
    EXPECT_GT(with.row.width, without.row.width);
    EXPECT_GT(without.grid.width, without.column.width);
}

TEST(HoverViews, TheAnswerIsInlineMarkdownAndLongOnesScroll) {
    test::ensureGtk();
    std::string marks600, marks601;
    for (int i = 0; i < 600; ++i) marks600 += "e\u0301";  // a letter and a combining accent: one character
    marks601 = marks600 + "e\u0301";
    EXPECT_FALSE(AskedAnswerView::scrolls(marks600));
    EXPECT_TRUE(AskedAnswerView::scrolls(marks601));

    AskedAnswer a;
    a.id = "x";
    a.who = "grok:grok-4.7";
    a.answer = marks601;
    {
        auto* card = Gtk::make_managed<AskedAnswerView>(a, true, true);
        InWindow shown(card);
        EXPECT_EQ(count<Gtk::ScrolledWindow>(*card), 1u);
        EXPECT_EQ(card->get_width(), AskedAnswerView::cardWidth);
    }
    a.answer = "**b** and\n# h <b>x</b>";
    auto* card = Gtk::make_managed<AskedAnswerView>(a, true, false);
    InWindow shown(card);
    auto* label = answerLabel(*card);
    ASSERT_TRUE(label);
    EXPECT_EQ(label->get_text(), "b and\n# h <b>x</b>") << "headings and tags stand as typed";
    EXPECT_FALSE(label->get_use_markup());
    PangoAttrIterator* it = pango_attr_list_get_iterator(gtk_label_get_attributes(label->gobj()));
    bool bold = false;
    do {
        int start = 0, end = 0;
        pango_attr_iterator_range(it, &start, &end);
        auto* w = reinterpret_cast<PangoAttrInt*>(pango_attr_iterator_get(it, PANGO_ATTR_WEIGHT));
        if (start == 0 && w && w->value == PANGO_WEIGHT_BOLD) bold = end == 1;
    } while (pango_attr_iterator_next(it));
    pango_attr_iterator_destroy(it);
    EXPECT_TRUE(bold) << "\"b\" alone is bold";
    EXPECT_EQ(count<Gtk::ScrolledWindow>(*card), 0u);
    EXPECT_EQ(buttonsLabelled(*card, "Send to Claude").size(), 0u) << "no Send without a session";
    EXPECT_EQ(buttonsLabelled(*card, "Copy").size(), 1u);
}

TEST(HoverViews, EachFormRaisesItsOwnActions) {
    test::ensureGtk();
    AskedAnswer a;
    a.id = "r";
    a.who = "claude-haiku-5-5";
    a.answer = "Fine.";
    std::vector<AnswerAction> raised;
    auto act = [&raised](AnswerAction x) { raised.push_back(x); };
    const struct {
        bool card;
        std::vector<const char*> chips;
        std::vector<AnswerAction> actions;
    } cases[] = {{true, {"Copy", "Share", "Send to Claude"}, {AnswerAction::copy, AnswerAction::share, AnswerAction::send}},
                 {false, {"Reply"}, {AnswerAction::reply}}};
    for (const auto& c : cases) {
        raised.clear();
        auto* view = Gtk::make_managed<AskedAnswerView>(a, c.card, true, nullptr, act);
        InWindow shown(view);
        for (const char* chip : c.chips) {
            auto found = buttonsLabelled(*view, chip);
            ASSERT_EQ(found.size(), 1u) << chip;
            g_signal_emit_by_name(found[0]->gobj(), "clicked");
        }
        EXPECT_EQ(raised, c.actions) << (c.card ? "card" : "bubble");
        EXPECT_EQ(buttonsLabelled(*view, c.card ? "Reply" : "Copy").size(), 0u);
    }
    a.pending = true;
    auto* pending = Gtk::make_managed<AskedAnswerView>(a, true, true, nullptr, act);
    InWindow shown(pending);
    EXPECT_EQ(buttonsLabelled(*pending, "Copy").size(), 0u) << "a pending answer shows no chips";
    EXPECT_TRUE(answerLabel(*pending) == nullptr);
}

TEST(HoverViews, AnEmptyPasteIsRefusedAtOnce) {
    test::ensureGtk();
    auto* field = Gtk::make_managed<GuestKeyField>("grok", std::nullopt, [] { ADD_FAILURE() << "nothing was saved"; });
    InWindow shown(field);
    field->save();
    ASSERT_TRUE(test::runUntil([&] { return !field->busy(); }, 30));
    EXPECT_EQ(field->words().get_text(), "Paste a key first.");
    EXPECT_EQ(field->entry().get_text(), "");
    // The sentence stays while the user types again, until the next save.
    field->entry().set_text("sk-");
    test::settle(0.1);
    EXPECT_TRUE(field->words().get_visible());
    EXPECT_EQ(field->words().get_text(), "Paste a key first.");
    // A busy machine may not have laid out and drawn the window yet, and such a window gives no picture.
    ASSERT_TRUE(test::runUntil([&] { return bool(PictureRenderer::picture(*shown.window)); }, 30));
    EXPECT_TRUE(PictureRenderer::snapshot(*shown.window, test::picturesFolder() + "/key-field-failed.png"));
}

TEST(HoverViews, TheKeyFieldShowsItsSentenceAboveAndOnlyThePlaceholderWhenStill) {
    test::ensureGtk();
    const auto hint = [](const std::string& provider) {
        auto info = Guest::info(provider);
        return info && !info->keyHint.empty() ? info->keyHint : std::string("Paste your key");
    };
    ASSERT_NE(hint("grok"), "Paste your key") << "the provider table gives Grok a hint";
    const struct {
        const char* provider;
        bool still;
        std::optional<std::string> sentence;
        std::string placeholder;
    } cases[] = {
        {"grok", false, std::nullopt, hint("grok")},
        {"grok", true, std::nullopt, hint("grok")},
        {"grok", true, std::string("That key didn't work. Paste a new one?"), hint("grok")},
        {"nobody", false, std::nullopt, "Paste your key"},
    };
    for (const auto& c : cases) {
        auto* field = Gtk::make_managed<GuestKeyField>(c.provider, c.sentence, [] {}, c.still);
        InWindow shown(field);
        const std::string name = std::string(c.provider) + (c.still ? " still" : "");
        EXPECT_EQ(field->placeholder(), c.placeholder) << name;
        EXPECT_EQ(count<Gtk::PasswordEntry>(*field), c.still ? 0u : 1u) << name << ": no entry in a picture";
        if (c.still) {
            auto labels = test::widgetsWithClass<Gtk::Label>(*field, "key-field-placeholder");
            ASSERT_EQ(labels.size(), 1u) << name;
            EXPECT_EQ(std::string(labels.front()->get_text()), c.placeholder) << name;
        } else {
            EXPECT_EQ(std::string(field->entry().get_property<Glib::ustring>("placeholder-text")), c.placeholder) << name;
        }
        // The sentence stands first, above the field and its button.
        EXPECT_EQ(field->get_first_child(), &field->words()) << name;
        EXPECT_EQ(field->words().get_visible(), c.sentence.has_value()) << name;
        EXPECT_FALSE(field->spinner().get_visible()) << name;
        EXPECT_EQ(field->saveButton().get_height(), 32) << name;
        EXPECT_EQ(field->saveButton().get_width(), 58) << name;
    }
}

TEST(HoverViews, SaveThenReturnSavesOnceAndEmptiesTheField) {
    test::ensureGtk();
    const std::string key = "sk-proj-views" + std::string(20, 'v') + "0042";
    test::ProviderServer openai(test::ProviderServer::Kind::openai, key);
    ::setenv("TARVISH_DEBUG", "1", 1);
    ::setenv("TARVISH_HTTP_ORIGINS", (openai.realOrigin() + "=" + openai.base()).c_str(), 1);
    int saved = 0;
    auto* field = Gtk::make_managed<GuestKeyField>("chatgpt", std::nullopt, [&saved] { ++saved; });
    InWindow shown(field);
    field->entry().set_text(key);
    g_signal_emit_by_name(field->saveButton().gobj(), "clicked");
    field->entry().activate();  // Return before the answer came
    EXPECT_TRUE(field->busy());
    EXPECT_TRUE(field->spinner().get_visible()) << "a spinner in place of Save";
    EXPECT_FALSE(field->saveButton().is_sensitive());
    ASSERT_TRUE(test::runUntil([&] { return !field->busy(); }, 20));
    test::settle(0.2);
    EXPECT_EQ(saved, 1);
    EXPECT_FALSE(field->spinner().get_visible());
    EXPECT_TRUE(field->saveButton().is_sensitive());
    size_t checks = 0;
    for (const auto& s : openai.seen()) checks += s.path == "/v1/models";
    EXPECT_EQ(checks, 1u) << "one save";
    EXPECT_EQ(field->entry().get_text(), "") << "the key never stays in the field";
    GuestKeys::remove("chatgpt");
    ::unsetenv("TARVISH_DEBUG");
    ::unsetenv("TARVISH_HTTP_ORIGINS");
}

TEST(HoverViews, ThePaneRowsColours) {
    const auto& rows = HoverPicture::rows();
    ASSERT_EQ(rows.size(), 32u);
    auto rowColour = [&](size_t r) { return HoverPicture::colour(rows[r], HoverPicture::runs(rows[r]).back().second); };
    const struct {
        size_t row;
        const char* colour;
    } cases[] = {{9, "#9A9A9A"}, {15, "#9A9A9A"}, {6, "#E08A8A"}, {7, "#E08A8A"}, {8, "#E08A8A"}, {5, "#8CC08C"},
                 {12, "#CCCCCC"}, {29, "#555555"}, {31, "#555555"}, {0, "#8E8E8E"}, {17, "#8E8E8E"}, {30, "#8E8E8E"}};
    for (const auto& c : cases) EXPECT_EQ(rowColour(c.row), c.colour) << "row " << c.row;
    for (size_t r : {4u, 14u}) EXPECT_EQ(HoverPicture::colour(rows[r], "\u23FA"), "#8CC08C") << r;
    for (size_t r : {2u, 11u}) EXPECT_EQ(HoverPicture::colour(rows[r], "\u23FA"), "#EDEDED") << r;
    // ASCII runs hold together; every other character stands alone at its column.
    using Runs = std::vector<std::pair<int, std::string>>;
    EXPECT_EQ(HoverPicture::runs("  \u23BF  PASS"), (Runs{{0, "  "}, {2, "\u23BF"}, {3, "  PASS"}}));
    EXPECT_EQ(HoverPicture::runs(""), Runs{});
    EXPECT_EQ(HoverPicture::runs("\u2500\u2500"), (Runs{{0, "\u2500"}, {1, "\u2500"}}));
}

TEST(HoverViews, ThePictures) {
    // Each picture is drawn by the application's own mode, as the checks run it, at twice its
    // width in points: the chats 760, the tab strip 1100 within 18 on each side, the pane as
    // wide as its 84 cells within its frame. Each shows what makes it that picture where it
    // must stand: the pane's boxes are given for a pane of 1464 × 1160 and follow its size.
    using test::Rgb;
    using test::near;
    const auto selected = near(Rgb::hex(0x27386D), 6);
    const auto panel = near(Rgb::hex(0x4969D3));
    const auto ground = near(Rgb::hex(0x202020), 0);
    const auto opus = near(Rgb::hex(0x6B3F06));
    const auto chatgpt = near(Rgb::hex(0x12402C));
    const auto grok = near(Rgb::hex(0x333333));
    const auto bubble = test::ChatPixels::userBubble;
    const std::string dir = test::picturesFolder();
    const struct {
        const char* name;
        int width;  // pixels; 0: the pane's, known from its font
        std::vector<test::Mark> marks;
    } cases[] = {
        {"pane", 0, {{"the hovered output's dashed box", {140, 290, 590, 140}, near(Rgb::hex(0x232429)), 0.7}}},
        {"short", 0,
         {{"the word's selection", {205, 560, 240, 24}, selected, 0.5},
          {"the action bar under it", {80, 605, 960, 80}, near(Rgb::hex(0x37373A)), 0.6}}},
        {"line", 0,
         {{"the line's selection", {100, 198, 740, 24}, selected, 0.5},
          {"the output left alone", {140, 300, 560, 120}, ground, 0.7},
          {"the action panel", {1080, 200, 300, 350}, panel, 0.4}}},
        {"locked", 0,
         {{"the output's selection", {140, 300, 560, 120}, selected, 0.7},
          {"the action panel", {1080, 295, 300, 350}, panel, 0.4}}},
        {"drag", 0, {{"the dragged paragraph", {100, 460, 900, 60}, selected, 0.7}}},
        {"ask", 0, {{"the Ask list", {460, 310, 580, 580}, near(Rgb::hex(0x2A2A2E)), 0.7}}},
        {"askq", 0, {{"the question card", {775, 680, 590, 390}, near(Rgb::hex(0x2A2A2E)), 0.4}}},
        {"answer", 0, {{"Opus's answer card", {145, 465, 780, 420}, opus, 0.7}}},
        {"bubble", 1520,
         {{"Opus's answer", {510, 620, 960, 220}, opus, 0.8},
          {"ChatGPT's answer", {510, 1065, 960, 190}, chatgpt, 0.8},
          {"Grok's answer", {1140, 1475, 340, 150}, grok, 0.7}}},
        {"room", 1520,
         {{"ChatGPT's answer", {700, 345, 780, 160}, chatgpt, 0.8},
          {"Grok's wish to add", {660, 545, 820, 50}, near(Rgb::hex(0x2E2E2E)), 0.6}}},
        {"trio", 1520, {{"Gemini's wish to add", {510, 818, 970, 50}, near(Rgb::hex(0x2A2344)), 0.6}}},
        {"welcome", 1520,
         {{"the welcome asked of Grok", {30, 305, 460, 110}, bubble, 0.6},
          {"Grok's answer", {745, 480, 740, 200}, grok, 0.8}}},
        {"writing", 1520,
         {{"the question asked of Grok", {30, 258, 400, 105}, bubble, 0.6},
          {"no answer yet", {740, 254, 750, 160}, ground, 1}}},
        {"headout", 1520, {{"Grok's Stay or Let go", {700, 545, 780, 50}, near(Rgb::hex(0x2E2E2E)), 0.5}}},
        {"toprow", 2272,
         {{"Bubbles lit", {1570, 90, 160, 40}, near(Rgb::hex(0x24304A)), 0.7},
          {"the windowed strip's close light", {60, 100, 16, 16}, near(Rgb::hex(0xFF5F57)), 0.8},
          {"none in full screen", {60, 252, 16, 16}, near(Rgb::hex(0xFF5F57)), 0, 0}}},
        {"addchat", 2272,
         {{"the Add to chat list", {1200, 140, 580, 600}, near(Rgb::hex(0x2A2A2A)), 0.7},
          {"Gemini's key field's Save", {1648, 475, 105, 50}, near(Rgb::hex(0xF2F2F2)), 0.7}}},
    };
    int paneWidth = 0;
    for (const auto& c : cases) {
        const std::string png = dir + "/hover-" + c.name + ".png";
        std::filesystem::remove(png);
        auto run = Shell::runArgv({std::string(TARVISH_BUILD_DIR) + "/tarvish-app", "--render-hover", png, c.name},
                                  std::nullopt, std::nullopt, {}, 60);
        EXPECT_EQ(run.status, 0) << c.name << ": " << run.out << run.err;
        EXPECT_NE(run.out.find("wrote " + png), std::string::npos) << c.name;
        test::Png picture(png);
        ASSERT_TRUE(picture.ok()) << c.name;
        EXPECT_GT(picture.sampledColours(8), 12u) << c.name << " draws more than a plain background";
        auto marks = c.marks;
        if (c.width) {
            EXPECT_EQ(picture.width(), c.width) << c.name;
        } else {
            if (!paneWidth) paneWidth = picture.width();
            EXPECT_EQ(picture.width(), paneWidth) << c.name << ": every pane is as wide";
            // The dark surround lies on every edge: nothing of the frame is cut off.
            for (int y : {0, picture.height() / 2, picture.height() - 1})
                for (int x : {0, picture.width() - 1})
                    EXPECT_EQ(picture.at(x, y), test::Rgb::hex(0x141414)) << c.name << " at " << x << "," << y;
            for (auto& m : marks) m.box = m.box.scaled(picture.width() / 1464.0, picture.height() / 1160.0);
        }
        test::expectMarks(picture, marks, c.name);
    }
}
