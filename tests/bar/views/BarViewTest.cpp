// The bar view on a real display: what the view model decides is what is drawn, updated in
// place (a half-typed secret and the focus survive a refresh), clicks reach the feed, and a
// new state replaces the content.
#include "bar/views/BarView.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "../../gui/GuiSupport.hpp"
#include "BarViewSupport.hpp"
#include "kit/views/Pill.hpp"
#include "bar/views/QuestionCard.hpp"
#include "bar/views/SecretField.hpp"
#include "platform/views/PictureRenderer.hpp"
#include "../../gui/Png.hpp"

using namespace tarvish;
using namespace tarvish::test;

namespace {

// Animations off: a new state replaces the content at once (the setting users turn off too).
struct GtkReady {
    // GTK has to be up first, since the default settings object belongs to the display. The
    // setting is shared by the whole process, so each construction switches animations off again,
    // whatever an earlier test left behind.
    GtkReady() {
        ensureGtk();
        Gtk::Settings::get_default()->property_gtk_enable_animations() = false;
    }
};

// Members are built in the order they stand, so ready starts GTK before window is constructed. The
// view takes ownership of the feed; the feed pointer here is borrowed and good only while the view
// lives.
struct Shown {
    GtkReady ready;
    Gtk::Window window;
    BarView* bar;
    FixedFeed* feed;
    explicit Shown(std::unique_ptr<FixedFeed> f, int width = 900) {
        ensureGtk();
        // The pointer is read before the move below, which leaves f empty.
        feed = f.get();
        bar = Gtk::make_managed<BarView>(std::move(f));
        window.set_default_size(width, 48);
        window.set_child(*bar);
        window.present();
        // pillLabelled and shownTexts see mapped widgets only, so the window needs time on screen
        // before a test searches it.
        settle(0.3);
    }
    ~Shown() { window.destroy(); }
    void waitRefresh() {
        // The condition never holds, so the loop runs for its whole time limit and gives a queued
        // refresh its turn.
        runUntil([&] { return false; }, 0.05);
    }
};

// A bar that asks for one environment value: the takeover's single item is an envValue, and its
// name is what the secret field shows as placeholder.
std::unique_ptr<FixedFeed> envFeed() {
    auto feed = std::make_unique<FixedFeed>();
    feed->input.sessionId = "s1";
    feed->input.model.takeover =
        takeover("t1", "env", {item("k", "Add OPENAI_API_KEY",
                                    JSONValue::object({{"type", "envValue"}, {"name", "OPENAI_API_KEY"}}))});
    return feed;
}

// Returns the first match in tree order, or null when no mapped pill has the label. It searches
// afresh on every call, so comparing two results tells whether a refresh kept the pill or built
// another.
Pill* pillLabelled(Gtk::Widget& root, const std::string& label) {
    for (auto* p : all<Pill>(root))
        if (p->fields().label == label && p->get_mapped()) return p;
    return nullptr;
}

}  // namespace

TEST(BarView, RefreshKeepsAHalfTypedSecretAndTheFocus) {
    Shown s(envFeed());
    auto fields = all<SecretField>(*s.bar);
    ASSERT_EQ(fields.size(), 1u);
    SecretField* field = fields[0];
    EXPECT_EQ(field->property_placeholder_text().get_value(), "OPENAI_API_KEY");
    Pill* save = pillLabelled(*s.bar, "Save");
    ASSERT_TRUE(save);
    EXPECT_FALSE(save->get_sensitive()) << "nothing typed yet";

    field->grab_focus();
    field->set_text("sk-hal");
    // The cursor is put inside the six characters: left at the end, a kept position could not be
    // told from one that a rewrite of the text had moved there.
    field->set_position(3);
    // Typing lands in setSecret, which stores the text and emits changed, so the field being typed
    // in is itself refreshed here.
    s.waitRefresh();
    EXPECT_EQ(s.feed->input.secret, "sk-hal") << "typing reaches the controller's secret";
    EXPECT_TRUE(pillLabelled(*s.bar, "Save")->get_sensitive());

    // Refreshes while the user types: a toast, a new held count, a changed error.
    for (int i = 0; i < 3; ++i) {
        s.feed->edit([&](BarInput& in) {
            in.toastText = "toast " + std::to_string(i);
            in.model.heldTakeovers = i;
            // Only the middle round carries an error, so it both appears and disappears while the
            // field has to stay the same widget.
            in.error = i == 1 ? std::optional<std::string>("Couldn't save to the keyring (2)") : std::nullopt;
        });
        s.waitRefresh();
    }
    ASSERT_EQ(all<SecretField>(*s.bar).size(), 1u);
    EXPECT_EQ(all<SecretField>(*s.bar)[0], field) << "the same field, updated in place";
    EXPECT_EQ(field->get_text(), "sk-hal");
    EXPECT_EQ(field->get_position(), 3);
    // The keyboard focus of a GTK 4 entry can sit on the text widget inside it, so a focused
    // descendant counts as well.
    EXPECT_TRUE(field->has_focus() || field->is_focus() ||
                gtk_widget_is_ancestor(gtk_root_get_focus(GTK_ROOT(s.window.gobj())), GTK_WIDGET(field->gobj())));
    // The first draw and the three edits account for four builds; a lower bound leaves room for
    // the refresh that typing causes.
    EXPECT_GE(s.feed->contents, 4);

    // An error shows on the field; saving hands the takeover's first item to the controller.
    s.feed->edit([](BarInput& in) { in.error = "Couldn't save to the keyring (2)"; });
    s.waitRefresh();
    EXPECT_TRUE(field->has_css_class("error"));
    EXPECT_EQ(field->get_tooltip_text(), "Couldn't save to the keyring (2)");
    click(pillLabelled(*s.bar, "Save"));
    ASSERT_EQ(s.feed->clicks.size(), 1u);
    EXPECT_EQ(s.feed->clicks[0].kind, BarOp::Kind::saveEnv);
    EXPECT_EQ(s.feed->clicks[0].item->id, "k");
}

TEST(BarView, PillsUpdateInPlaceAndANewStateReplacesThem) {
    auto feed = std::make_unique<FixedFeed>();
    feed->input.sessionId = "s1";
    feed->input.model.contextual = {item("c1", "Open localhost:3000", JSONValue::object({{"type", "openUrl"}}),
                                         "http://localhost:3000", "link")};
    Shown s(std::move(feed));
    Pill* open = pillLabelled(*s.bar, "Open localhost:3000");
    ASSERT_TRUE(open);
    EXPECT_EQ(open->get_tooltip_text(), "http://localhost:3000");
    EXPECT_TRUE(open->has_css_class("pill-contextual"));
    EXPECT_EQ(s.bar->get_height(), BarView::rowHeight);

    s.feed->edit([](BarInput& in) { in.model.pinned = {item("b1", "Deploy")}; });
    s.waitRefresh();
    EXPECT_EQ(pillLabelled(*s.bar, "Open localhost:3000"), open) << "same state: the pill stays";
    ASSERT_TRUE(pillLabelled(*s.bar, "Deploy"));
    click(open);
    ASSERT_EQ(s.feed->clicks.size(), 1u);
    // The operation has to carry the very item that was clicked, not the pinned one added since.
    EXPECT_EQ(s.feed->clicks[0], BarOp::activate(s.feed->input.model.contextual[0]));

    s.feed->edit([](BarInput& in) { in.mode = BarInput::Mode::proposal; });
    s.waitRefresh();
    // The wait also ends when its time runs out, which is why the expectation below checks the
    // same thing again.
    runUntil([&] { return !pillLabelled(*s.bar, "Open localhost:3000"); }, 30);
    EXPECT_FALSE(pillLabelled(*s.bar, "Open localhost:3000"));
    EXPECT_TRUE(pillLabelled(*s.bar, "Confirm"));
    EXPECT_TRUE(pillLabelled(*s.bar, "Reject"));
    EXPECT_EQ(s.bar->shown().stateKey, "proposal");
}

TEST(BarView, OutsideTextIsNeverMarkup) {
    auto feed = std::make_unique<FixedFeed>();
    feed->input.sessionId = "s1";
    feed->input.model.contextual = {item("c1", "<b>bold</b> & <i>", JSONValue::object({{"type", "openUrl"}}))};
    feed->input.toastText = "<span foreground='red'>x</span>";
    Shown s(std::move(feed));
    // A label's text comes back without its tags when it was set as markup, so finding the tags
    // letter for letter shows that the strings were set as plain text.
    auto texts = shownTexts(*s.bar);
    EXPECT_NE(std::find(texts.begin(), texts.end(), "<b>bold</b> & <i>"), texts.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(), "<span foreground='red'>x</span>"), texts.end());
}

TEST(BarView, ReturnInTheSecretFieldSavesNothing) {
    Shown s(envFeed());
    SecretField* field = all<SecretField>(*s.bar)[0];
    // With a secret typed there is something to save, so an empty click list cannot be explained
    // by an empty field.
    field->set_text("sk-typed");
    s.waitRefresh();
    g_signal_emit_by_name(field->gobj(), "activate");
    s.waitRefresh();
    EXPECT_TRUE(s.feed->clicks.empty());
    EXPECT_EQ(s.feed->input.secret, "sk-typed");
}

TEST(BarView, QuestionCardWorksOnceThenActs) {
    GtkReady ready;
    Gtk::Settings::get_default()->property_gtk_enable_animations() = true;
    QuestionCard card;
    card.set("Open the page?", Mood::open, "Open", std::nullopt, std::nullopt, std::nullopt);
    int acts = 0;
    card.setAction([&] { ++acts; });
    card.press();
    card.press();
    EXPECT_TRUE(card.working());
    EXPECT_EQ(acts, 0) << "the call to action waits for its short working look";
    runUntil([&] { return acts > 0; }, 30);
    // The extra time would let a second action, queued by the second press, show itself before the
    // count is checked.
    settle(0.1);
    EXPECT_EQ(acts, 1) << "a second click while working does nothing";
    EXPECT_TRUE(card.working()) << "the card keeps working after the action ran";
    card.press();
    settle(0.6);
    EXPECT_EQ(acts, 1) << "a later click does not run it again";
    Gtk::Settings::get_default()->property_gtk_enable_animations() = false;
    QuestionCard still;
    int stillActs = 0;
    still.setAction([&] { ++stillActs; });
    still.press();
    // Runs what is already queued, with no waiting time: the press itself only queues the action.
    MainQueue::drain();
    EXPECT_EQ(stillActs, 1) << "without animations it acts on the next turn";
}

TEST(BarView, TheAnswerOutlivesItsCardAndTheCardRestsAfterSixSeconds) {
    GtkReady ready;
    Gtk::Settings::get_default()->property_gtk_enable_animations() = true;
    // From here time moves only through advance, so the half second before the action and the six
    // seconds of work are checked exactly and without waiting.
    MainQueue::useVirtualClock();
    int acts = 0;
    {
        auto card = std::make_unique<QuestionCard>();
        card->setAction([&] { ++acts; });
        card->press();
    }  // a redraw replaced the card before its action ran
    MainQueue::advance(0.5);
    EXPECT_EQ(acts, 1) << "the action ran although its card went";
    QuestionCard card;
    card.setAction([&] { ++acts; });
    card.press();
    MainQueue::advance(0.5);
    EXPECT_EQ(acts, 2);
    // This makes 0.5 + 5.4 = 5.9 seconds since the click, just short of the six; the 0.2 below
    // takes it to 6.1.
    MainQueue::advance(5.4);
    EXPECT_TRUE(card.working());
    EXPECT_FALSE(card.answer().get_sensitive());
    MainQueue::advance(0.2);
    EXPECT_FALSE(card.working()) << "at rest six seconds after the click";
    EXPECT_TRUE(card.answer().get_sensitive());
    EXPECT_TRUE(card.avatar().bouncing());
    MainQueue::advance(10);
    EXPECT_EQ(acts, 2);
    // The clock is shared by the tests, and those that draw need it to run by itself.
    MainQueue::useRealClock();
}

// An offer counts its seconds down and goes when they run out; drawn as a still picture, its
// count stands and nothing is done.
TEST(BarView, AnOffersCountdownRunsExceptInAStillPicture) {
    struct Row {
        bool still;
        const char* afterOneSecond;
        size_t clicksAtTheEnd;
    };
    // The live row reads 14 after one second and ends in one click; the still row keeps its 15 and
    // records none.
    for (const Row& r : {Row{false, "14", 1}, Row{true, "15", 0}}) {
        SCOPED_TRACE(r.still ? "still" : "live");
        // Set before the view exists, so that the time Shown spends settling takes nothing off the
        // count.
        MainQueue::useVirtualClock();
        auto feed = std::make_unique<FixedFeed>();
        feed->stillPicture = r.still;
        feed->input.sessionId = "s1";
        feed->input.model.takeover = takeover("t1", "preview", {item("o", "Open localhost:3000")});
        Shown s(std::move(feed));
        auto texts = shownTexts(*s.bar);
        ASSERT_NE(std::find(texts.begin(), texts.end(), "15"), texts.end());
        MainQueue::advance(1.0);
        texts = shownTexts(*s.bar);
        EXPECT_NE(std::find(texts.begin(), texts.end(), r.afterOneSecond), texts.end());
        // With the second above this makes 16, one past the end of a count that starts at 15.
        MainQueue::advance(15);
        ASSERT_EQ(s.feed->clicks.size(), r.clicksAtTheEnd);
        // The still row has no clicks, and front() on an empty list is undefined.
        if (r.clicksAtTheEnd) EXPECT_EQ(s.feed->clicks.front().kind, BarOp::Kind::ignoreTakeover);
        MainQueue::useRealClock();
    }
}

TEST(BarView, TheWorkingQuestionCardIsDrawn) {
    GtkReady ready;
    Gtk::Settings::get_default()->property_gtk_enable_animations() = true;
    Gtk::Window window;
    auto* card = Gtk::make_managed<QuestionCard>();
    card->set("Deploy the preview to Vercel now that the tests pass?", Mood::run, "Deploy", std::nullopt, std::nullopt,
              std::nullopt);
    window.set_default_size(700, 48);
    window.set_child(*card);
    window.present();
    settle(0.3);
    const std::string rest = std::string(TARVISH_BUILD_DIR) + "/question-rest.png";
    EXPECT_TRUE(PictureRenderer::snapshot(*card, rest));
    card->setAction([] {});
    card->press();
    // Long enough for the working look to appear, and well inside the six seconds after which the
    // card rests again.
    settle(0.4);
    const std::string working = std::string(TARVISH_BUILD_DIR) + "/question-working.png";
    EXPECT_TRUE(PictureRenderer::snapshot(*card, working));
    Png p(working);
    ASSERT_TRUE(p.ok());
    EXPECT_GT(p.count(Rgb::hex(0x2E2E2E)), 500) << "the bubble";
    Gtk::Settings::get_default()->property_gtk_enable_animations() = false;
    window.unset_child();
}
