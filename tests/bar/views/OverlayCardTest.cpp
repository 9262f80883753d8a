// The card over the bar and the new-button sheet on a real display, over a live bar controller
// (stub core script): typing keeps the focus and the cursor, the secret survives typing
// elsewhere and is gone after Cancel, a click outside the sheet's card cancels, two sessions
// opening the sheet leave one window, a refused name or a failed save keeps every choice, a
// running card can still be left, and each card is drawn (build/card-<name>.png).
#include "bar/views/OverlayCard.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "../../gui/GuiSupport.hpp"
#include "../../gui/Png.hpp"
#include "../../sessions/SessionUIHarness.hpp"
#include "BarViewSupport.hpp"
#include "kit/WidgetPress.hpp"
#include "bar/views/NewButtonSheet.hpp"
#include "kit/views/Pill.hpp"
#include "platform/views/PictureRenderer.hpp"
#include "platform/Paths.hpp"
#include "sessions/ScreenOverlay.hpp"

using namespace tarvish;
using namespace tarvish::test;

namespace {

Rgb hex(unsigned v) { return Rgb::hex(v); }

// The text of the first label under a widget.
std::string firstLabel(Gtk::Widget& w) {
    // Used to tell toggle and check buttons apart by their caption; a widget without a label gives
    // an empty string instead of failing.
    auto labels = all<Gtk::Label>(w);
    return labels.empty() ? std::string() : labels.front()->get_text().raw();
}

JSONValue inputList(std::initializer_list<JSONValue> list) { return JSONValue(JSONValue::Array(list)); }

// Puts an OverlayCard for the base fixture's session into a real window. Tests either set the mode
// on ui directly or go through its calls, then look the widgets up in the card again, since a new
// mode may bring new ones.
class OverlayCardTest : public SessionUITest {
protected:
    void SetUp() override {
        ensureGtk();
        Gtk::Settings::get_default()->property_gtk_enable_animations() = false;
        SessionUITest::SetUp();
        // Comes after the base set-up so that this choice of clock is the one that holds.
        MainQueue::useRealClock();  // a display needs real frames
        // The card is built from world and ui, so the base set-up has to run first. It is a
        // managed widget: the window it is put into owns it, and the member is only a borrowed
        // pointer.
        card = Gtk::make_managed<OverlayCard>(world->context, ui);
        window = std::make_unique<Gtk::Window>();
        window->set_default_size(900, 500);
        window->set_child(*card);
        window->present();
        settle(0.1);
    }
    void TearDown() override {
        // Leaving the mode comes first, while the card is still there to react. The window and the
        // card go next, and the base fixture, whose world the card refers to, goes last.
        ui->setMode(SessionUI::Mode::idle());
        settle(0.05);
        window->unset_child();
        window->destroy();
        window.reset();
        SessionUITest::TearDown();
    }
    // Sets the action mode directly, without going through activate. A toolId marks the card as
    // opened from that tool's menu, which decides where Cancel leads: back to the menu when it is
    // given.
    void open(const BarItem& i, std::optional<std::string> toolId = std::nullopt) {
        SessionUI::ActionContext ctx{i, ""};
        ctx.toolId = std::move(toolId);
        ui->setMode(SessionUI::Mode::forAction(std::move(ctx)));
        settle(0.05);
    }
    // Finds the first T within the card's element of that id, the element itself included. It
    // gives null both when the element is absent and when it holds no T, so callers check once.
    template <typename T>
    T* inside(const std::string& id) {
        Gtk::Widget* e = card->element(id);
        if (!e) return nullptr;
        auto found = all<T>(*e);
        return found.empty() ? nullptr : found.front();
    }
    // Only mapped pills count, so one that is in the tree but not on screen is never clicked. The
    // result is null when nothing matches.
    Pill* pill(Gtk::Widget& root, const std::string& label) {
        for (auto* p : all<Pill>(root))
            if (p->fields().label == label && p->get_mapped()) return p;
        return nullptr;
    }
    // True also when a descendant has the focus, because a GTK 4 entry hands it to the text widget
    // inside.
    bool focusIn(Gtk::Widget& w) {
        GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(window->gobj()));
        return focus && (focus == w.gobj() || gtk_widget_is_ancestor(focus, w.gobj()));
    }
    // Draws the shown card into build/card-<name>.png.
    std::unique_ptr<Png> draw(const std::string& name, Gtk::Widget& what) {
        settle(0.1);
        std::string path = std::string(TARVISH_BUILD_DIR) + "/card-" + name + ".png";
        // An old picture from an earlier run is removed first; otherwise it could be read in place
        // of one that failed to be written.
        std::remove(path.c_str());
        EXPECT_TRUE(PictureRenderer::snapshot(what, path));
        return std::make_unique<Png>(path);
    }

    std::unique_ptr<Gtk::Window> window;
    OverlayCard* card = nullptr;
};

// A command with one input. The value typed under the name message replaces ${message} in the
// command, and the label Message is what the error sentence about an empty field begins with.
BarItem commitItem() {
    return makeItem("p:git.commit",
                    JSONValue::object({{"type", "runCommand"},
                                       {"command", "git commit -m ${message}"},
                                       {"inputs", inputList({JSONValue::object(
                                                      {{"name", "message"}, {"label", "Message"},
                                                       {"placeholder", "What changed"}})})}}),
                    "Commit");
}

}  // namespace

TEST_F(OverlayCardTest, TwentyKeystrokesKeepTheFocusAndTheCursor) {
    open(commitItem(), "git");
    ASSERT_TRUE(card->get_reveal_child());
    auto* entry = inside<Gtk::Entry>("input:message");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->get_placeholder_text().raw(), "What changed");
    entry->grab_focus();
    // Taken once the card is open, so that any rebuild caused by typing shows up as a difference.
    const int builds = card->builds();
    std::string typed;
    // Types the letters a to t one at a time, with a turn of the main loop after each, so that a
    // refresh gets its chance to disturb the field between two keystrokes.
    for (int i = 0; i < 20; ++i) {
        const char c = static_cast<char>('a' + i);
        typed += c;
        int at = entry->get_position();
        // insert_text moves at past the inserted letter, and setting the cursor there imitates a
        // real keystroke. For i = 0 the letter goes in at 0 and the cursor ends at 1, hence the i
        // + 1 below.
        entry->insert_text(std::string(1, c), 1, at);
        entry->set_position(at);
        settle(0.01);
        ASSERT_TRUE(focusIn(*entry)) << "keystroke " << i;
        ASSERT_EQ(entry->get_position(), i + 1) << "keystroke " << i;
    }
    EXPECT_EQ(inside<Gtk::Entry>("input:message"), entry) << "the same field, updated in place";
    EXPECT_EQ(card->builds(), builds);
    EXPECT_EQ(ui->mode.get().action->values.at("message"), typed);
    // The command line is a live preview: it has to show the typed text in the place of
    // ${message}.
    auto* line = inside<Gtk::Label>("command-line");
    ASSERT_TRUE(line);
    EXPECT_EQ(line->get_text().raw(), "git commit -m " + typed);

    // Return in the field does not confirm; Confirm with an empty message shows the sentence.
    entry->activate();
    settle(0.05);
    // Nothing has started although the message was filled in, so it is Return itself that does not
    // confirm.
    EXPECT_FALSE(ui->running.get());
    entry->set_text("");
    click(pill(*card, "OK"));
    settle(0.05);
    auto* error = inside<Gtk::Label>("error");
    ASSERT_TRUE(error);
    EXPECT_EQ(error->get_text().raw(), "Message is required");
    auto p = draw("action", *card);
    ASSERT_TRUE(p->ok());
    EXPECT_GT(p->count(hex(0x2A2A2A)), 5000) << "the card's face";
    EXPECT_GT(p->count(hex(0x1B1B1B)), 1000) << "the field";
}

TEST_F(OverlayCardTest, TheSecretSurvivesTypingElsewhereAndIsEmptyAfterCancel) {
    // The variable's name is itself a placeholder, so the card asks for it in a field of its own.
    // Together with the secret and the note that makes three fields bound to different parts of
    // the state.
    BarItem env = makeItem("c:env",
                           JSONValue::object({{"type", "envValue"},
                                              {"name", "${name}"},
                                              {"inputs", inputList({JSONValue::object({{"name", "note"}, {"label", "Note"}})})}}),
                           "Add key");
    open(env);
    auto* secret = inside<Gtk::PasswordEntry>("secret");
    auto* name = inside<Gtk::Entry>("env-name");
    auto* note = inside<Gtk::Entry>("input:note");
    ASSERT_TRUE(secret && name && note);
    secret->grab_focus();
    secret->set_text("sk-live-123");
    settle(0.02);
    // The secret is held in ui->secret, apart from the mode that carries the name and the other
    // values.
    EXPECT_EQ(ui->secret.get(), "sk-live-123");
    name->grab_focus();
    name->set_text("API_TOKEN");
    note->grab_focus();
    note->set_text("for staging");
    // Edits to the other two fields refresh the card; the checks below compare both the widget and
    // the stored secret, since either could be lost without the other.
    settle(0.05);
    EXPECT_EQ(inside<Gtk::PasswordEntry>("secret"), secret);
    EXPECT_EQ(secret->get_text().raw(), "sk-live-123");
    EXPECT_EQ(ui->secret.get(), "sk-live-123");
    EXPECT_EQ(ui->mode.get().action->envName, "API_TOKEN");
    EXPECT_TRUE(focusIn(*note));
    auto p = draw("env", *card);
    EXPECT_TRUE(p->ok());

    click(pill(*card, "Cancel"));
    settle(0.05);
    EXPECT_EQ(ui->secret.get(), "");
    // The same item is opened again to see that the new field starts empty too, not just the
    // stored value.
    open(env);
    ASSERT_TRUE(inside<Gtk::PasswordEntry>("secret"));
    EXPECT_EQ(inside<Gtk::PasswordEntry>("secret")->get_text().raw(), "");
}

TEST_F(OverlayCardTest, ProposalAndBatchCardsBindTheirChoices) {
    Proposal p;
    p.id = "p1";
    p.button = JSONValue::object({{"label", "Ship"}, {"icon", "rocket"}});
    p.summary = JSONValue::object({{"label", "Ship it"}, {"trigger", "After tests pass"}, {"action", "Runs make ship"}});
    // The reply is given a function that does nothing, because this part looks only at the choices
    // and never at the answer.
    p.reply = [](std::optional<std::string>) {};
    ui->present(p);
    settle(0.05);
    // Checked before the calls below go through it.
    ASSERT_TRUE(WidgetPress::press);
    EXPECT_TRUE(WidgetPress::press(session->id, "All projects"));
    EXPECT_TRUE(WidgetPress::press(session->id, "Pin to bar"));
    settle(0.02);
    EXPECT_EQ(ui->proposalScope.get(), "user");
    EXPECT_TRUE(ui->proposalPinned.get());
    // A scope that neither segment stands for. The state may hold such a value, and the card must
    // then show no choice instead of a wrong one.
    ui->proposalScope.set("elsewhere");
    settle(0.02);
    for (auto* b : all<Gtk::ToggleButton>(*card))
        if (b->has_css_class("card-segment")) EXPECT_FALSE(b->get_active()) << "another scope selects no segment";
    ui->proposalScope.set("user");
    ui->error.set(std::string("Could not save: disk full"));
    auto pic = draw("proposal", *card);
    EXPECT_GT(pic->count(hex(0xE08A8A)), 20) << "the error line";
    // Ends the proposal so that the batch below starts from a free card.
    ui->rejectProposal();
    settle(0.05);

    std::vector<JSONValue> items;
    // Every third item (0, 3, 6 and 9) is themed Deploy and the other eight Git. Twelve items with
    // long reasons are enough to make the list need scrolling.
    for (int i = 0; i < 12; ++i)
        items.push_back(JSONValue::object({{"id", "i" + std::to_string(i)},
                                           {"theme", i % 3 ? "Git" : "Deploy"},
                                           {"label", "Button " + std::to_string(i)},
                                           {"when", "When files change"},
                                           {"why", "Saves a trip to the terminal every single time you do it"}}));
    ui->presentBatch(items, JSONValue(JSONValue::Array{}), [](std::optional<std::string>) {}, JSONValue(), "session");
    settle(0.1);
    EXPECT_TRUE(WidgetPress::press(session->id, "Button 4"));
    settle(0.02);
    // The set holds the ids that were switched off, not those left on: one press leaves 12 - 1 =
    // 11, the number on the button.
    EXPECT_EQ(ui->batchOff.get(), (std::set<std::string>{"i4"}));
    EXPECT_TRUE(pill(*card, "Turn on 11"));
    auto* scroll = inside<Gtk::ScrolledWindow>("batch-list");
    ASSERT_TRUE(scroll);
    EXPECT_LE(scroll->get_height(), 300) << "the list scrolls past 300";
    ui->running.set(true);
    settle(0.02);
    EXPECT_TRUE(pill(*card, "Turn on 11")->get_sensitive()) << "the batch ignores running";
    ui->running.set(false);
    draw("batch", *card);
}

TEST_F(OverlayCardTest, TheSheetIsOneWindowAndAClickOutsideItsCardCancels) {
    // Answers the core script's newActionItem for any arguments. The description has no value yet,
    // so the sheet has to ask for it.
    answer("newActionItem", "*",
           makeItem("new-action",
                    JSONValue::object({{"type", "sendText"},
                                       {"text", "${description}"},
                                       {"inputs", inputList({JSONValue::object({{"name", "description"},
                                                                                {"label", "What should it do?"},
                                                                                {"multiline", true}})})}}),
                    "New Button")
               .json());
    // A second session on the same project, with its own UI state and its own card in another
    // window, so that two sessions can compete for the one sheet.
    auto second = world->open(project.path());
    auto ui2 = world->table.ui(second->id);
    auto* card2 = Gtk::make_managed<OverlayCard>(world->context, ui2);
    Gtk::Window other;
    other.set_child(*card2);
    other.present();

    ui->activate(*engine().newActionItem(), std::nullopt, std::nullopt, false);
    // The sheet opens over some turns of the main loop, so the test waits until it is current and
    // mapped before keeping its pointer.
    ASSERT_TRUE(runUntil([] { return NewButtonSheet::current() && NewButtonSheet::current()->get_mapped(); }, 30));
    NewButtonSheet* first = NewButtonSheet::current();
    EXPECT_FALSE(card->get_reveal_child()) << "no card for the new button";
    EXPECT_FALSE(first->createEnabled());
    ui2->activate(*engine().newActionItem(), std::nullopt, std::nullopt, false);
    // Waits for a different sheet, not just any: the first session's one may still be current for
    // a moment.
    ASSERT_TRUE(runUntil([&] { return NewButtonSheet::current() && NewButtonSheet::current() != first; }, 30));
    settle(0.1);
    // Counted over all toplevel windows of the process, because current() names one sheet and
    // could not reveal a second left on screen.
    int sheets = 0;
    auto windows = Gtk::Window::list_toplevels();
    for (auto* w : windows)
        if (dynamic_cast<NewButtonSheet*>(w) && w->get_visible()) ++sheets;
    EXPECT_EQ(sheets, 1);

    // Typing into the sheet writes the description; Ctrl+Return-able once it has a character.
    NewButtonSheet* sheet = NewButtonSheet::current();
    // Two blanks are text but not a description, so Create stays off.
    EXPECT_TRUE(WidgetPress::fill(second->id, "description", "  "));
    EXPECT_FALSE(sheet->createEnabled());
    EXPECT_TRUE(WidgetPress::fill(second->id, "description", "Open my Stripe test payments"));
    EXPECT_EQ(ui2->mode.get().action->values.at("description"), "Open my Stripe test payments");
    EXPECT_TRUE(sheet->createEnabled());
    // The error is set by hand and one more character typed, to see that the field's change
    // handler leaves it alone.
    ui2->error.set(std::string("Claude is not running here"));
    EXPECT_TRUE(WidgetPress::fill(second->id, "description", "Open my Stripe test payments!"));
    EXPECT_EQ(ui2->error.get(), std::optional<std::string>("Claude is not running here")) << "typing keeps the error";
    settle(0.3);
    auto pic = std::make_unique<Png>("");
    {
        std::string path = std::string(TARVISH_BUILD_DIR) + "/card-sheet.png";
        EXPECT_TRUE(PictureRenderer::snapshot(*sheet, path));
        pic = std::make_unique<Png>(path);
        EXPECT_GT(pic->count(hex(0x262626)), 5000) << "the sheet's card";
    }

    // A click inside the card does nothing; one on the dimmed area cancels and the window goes.
    auto press = [](Gtk::Widget& w) {
        GListModel* list = gtk_widget_observe_controllers(w.gobj());
        for (guint i = 0; i < g_list_model_get_n_items(list); ++i) {
            GObject* c = static_cast<GObject*>(g_list_model_get_item(list, i));
            if (GTK_IS_GESTURE_CLICK(c)) g_signal_emit_by_name(c, "released", 1, 5.0, 5.0);
            g_object_unref(c);
        }
        g_object_unref(list);
    };
    press(sheet->card());
    EXPECT_EQ(ui2->mode.get().kind, SessionUI::Mode::Kind::action);
    press(sheet->backdrop());
    EXPECT_EQ(ui2->mode.get().kind, SessionUI::Mode::Kind::idle);
    // The window closes in a later turn than the mode change, so its end is waited for.
    ASSERT_TRUE(runUntil([] { return NewButtonSheet::current() == nullptr; }, 30));
    EXPECT_FALSE(ScreenOverlay::shared().shown.get());
    // The second card leaves its window before the session it belongs to is closed.
    other.unset_child();
    other.destroy();
    world->close(*second);
}

// A refused name keeps every field as typed, in the widgets too; while an action runs the card
// spins and takes no second Confirm, and Cancel still leaves.
TEST_F(OverlayCardTest, ARefusedNameKeepsTheFieldsAndARunningCardCanStillBeLeft) {
    BarItem env = makeItem("c:env", JSONValue::object({{"type", "envValue"}, {"name", "${name}"}}), "Add key");
    // One name starting with a digit, one with a hyphen, one with a leading blank. The last shows
    // that the name is judged as typed and not trimmed first.
    for (const std::string bad : {"1ABC", "A-B", " A"}) {
        open(env);
        auto* name = inside<Gtk::Entry>("env-name");
        auto* secret = inside<Gtk::PasswordEntry>("secret");
        ASSERT_TRUE(name && secret);
        name->set_text(bad);
        secret->set_text("v");
        settle(0.02);
        // The confirming pill is the last of the row and Cancel the first; taking them by place
        // leaves the test independent of their captions.
        auto pills = all<Pill>(*card->element("buttons"));
        ASSERT_FALSE(pills.empty());
        click(pills.back());
        settle(0.05);
        auto* error = inside<Gtk::Label>("error");
        ASSERT_TRUE(error) << bad;
        EXPECT_EQ(error->get_text().raw(), "Enter a valid variable name") << bad;
        EXPECT_EQ(inside<Gtk::Entry>("env-name")->get_text().raw(), bad);
        EXPECT_EQ(inside<Gtk::PasswordEntry>("secret")->get_text().raw(), "v");
        // Back to idle, so that the next name meets a newly opened card.
        ui->setMode(SessionUI::Mode::idle());
    }

    open(commitItem(), "git");
    // The flag is set by hand, so the card shows its running look without any command being
    // started.
    ui->running.set(true);
    settle(0.05);
    auto* spinner = inside<Gtk::Spinner>("buttons");
    ASSERT_TRUE(spinner);
    EXPECT_TRUE(spinner->get_visible() && spinner->get_spinning());
    auto pills = all<Pill>(*card->element("buttons"));
    ASSERT_EQ(pills.size(), 2u);
    EXPECT_FALSE(pills.back()->get_sensitive()) << "no second Confirm while running";
    EXPECT_TRUE(pills.front()->get_sensitive());
    draw("running", *card);
    click(pills.front());
    settle(0.05);
    // This follows from the toolId given to open; the batch and proposal cards end in idle
    // instead.
    EXPECT_EQ(ui->mode.get().kind, SessionUI::Mode::Kind::tool) << "Cancel goes back to the menu it came from";
    ui->running.set(false);
}

// A save that fails shows why in the error colour and keeps the scope, the pin and the ticks;
// Confirm then tries again and saves.
TEST_F(OverlayCardTest, AFailingSaveKeepsEveryChoiceAndConfirmTriesAgain) {
    std::vector<std::string> answers;
    // Keeps every reply in order, with a missing one written as "null", so the tests can check
    // both what was answered and that nothing was answered yet.
    auto record = [&answers](std::optional<std::string> a) { answers.push_back(a.value_or("null")); };
    Proposal p;
    p.id = "p1";
    p.button = JSONValue::object({{"label", "Ship"},
                                  {"action", JSONValue::object({{"type", "runCommand"}, {"command", "make ship"}})}});
    p.summary = JSONValue::object({{"label", "Ship"}, {"trigger", "Always on the bar"}, {"action", "Runs make ship"}});
    p.reply = record;
    ui->present(p);
    settle(0.05);
    EXPECT_TRUE(WidgetPress::press(session->id, "All projects"));
    EXPECT_TRUE(WidgetPress::press(session->id, "Pin to bar"));
    // A folder where the user's buttons file goes: the save cannot be written.
    auto breakStore = [] {
        std::filesystem::remove_all(Paths::userButtons());
        // A file cannot be written where a folder of the same name stands, so the save fails
        // whatever rights the user running the tests has.
        std::filesystem::create_directories(Paths::userButtons());
    };
    breakStore();
    click(pill(*card, "Confirm"));
    settle(0.05);
    auto* error = inside<Gtk::Label>("error");
    ASSERT_TRUE(error);
    // Only the start of the sentence is compared, as the reason after it comes from the system.
    // rfind with position 0 looks at the beginning alone.
    EXPECT_EQ(error->get_text().raw().rfind("Could not save: ", 0), 0u) << error->get_text().raw();
    // A failed save sends no reply: the proposal stays open and whoever asked is answered only by
    // the retry.
    EXPECT_TRUE(answers.empty());
    auto pic = draw("proposal-failed", *card);
    EXPECT_GT(pic->count(hex(0xE08A8A)), 20) << "the error line in its colour";
    EXPECT_EQ(ui->proposalScope.get(), "user");
    EXPECT_TRUE(ui->proposalPinned.get());
    // Exactly the segment captioned All projects may be active, so both a lost choice and a second
    // active one are caught.
    for (auto* b : all<Gtk::ToggleButton>(*card)) {
        if (b->has_css_class("card-segment")) EXPECT_EQ(b->get_active(), firstLabel(*b) == "All projects") << firstLabel(*b);
    }
    auto checks = all<Gtk::CheckButton>(*card);
    ASSERT_EQ(checks.size(), 1u);
    EXPECT_TRUE(checks.front()->get_active()) << "the pin is kept";
    // Removing the folder clears the way, and the same Confirm now goes through with the choices
    // kept from before.
    std::filesystem::remove_all(Paths::userButtons());
    click(pill(*card, "Confirm"));
    settle(0.05);
    // One answer in all, although Confirm was clicked twice.
    ASSERT_EQ(answers.size(), 1u);
    auto saved = JSONValue::parse(answers.front());
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->stringOr("status"), "saved");
    EXPECT_EQ(saved->stringOr("scope"), "user");
    EXPECT_EQ(ui->mode.get().kind, SessionUI::Mode::Kind::idle);

    // A batch: the unticked item stays unticked through the failure; the retry saves the others.
    answers.clear();
    std::vector<JSONValue> items;
    for (const char* id : {"a", "b", "c"})
        items.push_back(JSONValue::object(
            {{"id", id}, {"label", std::string("Button ") + id}, {"when", "Always on the bar"},
             {"button", JSONValue::object({{"label", std::string("Button ") + id},
                                           {"action", JSONValue::object({{"type", "runCommand"},
                                                                         {"command", std::string("make ") + id}})}})}}));
    ui->presentBatch(items, JSONValue(JSONValue::Array{}), record, JSONValue(), "session");
    settle(0.1);
    EXPECT_TRUE(WidgetPress::press(session->id, "Button b"));
    breakStore();
    click(pill(*card, "Turn on 2"));
    settle(0.05);
    ASSERT_TRUE(inside<Gtk::Label>("error"));
    EXPECT_EQ(inside<Gtk::Label>("error")->get_text().raw().rfind("Could not save: ", 0), 0u);
    EXPECT_TRUE(answers.empty());
    // The failed save must not touch the set: b is still the one item left out, and the retry has
    // to honour that.
    EXPECT_EQ(ui->batchOff.get(), (std::set<std::string>{"b"}));
    for (auto* c : all<Gtk::CheckButton>(*card))
        EXPECT_EQ(c->get_active(), firstLabel(*c) != "Button b") << firstLabel(*c);
    draw("batch-failed", *card);
    std::filesystem::remove_all(Paths::userButtons());
    click(pill(*card, "Turn on 2"));
    settle(0.05);
    ASSERT_EQ(answers.size(), 1u);
    saved = JSONValue::parse(answers.front());
    ASSERT_TRUE(saved);
    // The reply names both groups by id and in the order of the items: a and c saved, b skipped.
    EXPECT_EQ((*saved)["saved"]->json(), R"(["a","c"])");
    EXPECT_EQ((*saved)["skipped"]->json(), R"(["b"])");
    // Takes the saved buttons away again, so the file does not outlive this test.
    std::filesystem::remove_all(Paths::userButtons());
}
