/*
 * Builds the ask panel's widgets from the state of one AskFlow and replaces the whole page when
 * the flow reports a change. A control's handler calls the flow; the flow's signal leads to
 * later(), which queues one rebuild() for when the main loop is idle, and rebuild() draws the
 * model list or the question page by the flow's step. Keys and chosen models are kept outside the
 * flow, in GuestKeys and GuestModels, so handlers that change them call bump() to get the same
 * redraw. Inside a page only the look of Send changes in place.
 */
#include "hover/views/AskFlowView.hpp"

#include <giomm/menu.h>
#include <giomm/simpleaction.h>
#include <giomm/simpleactiongroup.h>
#include <glibmm/main.h>
#include <gtkmm/button.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/menubutton.h>
#include <gtkmm/separator.h>

#include "guests/Ask.hpp"
#include "guests/Guest.hpp"
#include "guests/GuestKeys.hpp"
#include "guests/views/GuestKeyField.hpp"
#include "hover/views/HoverStyle.hpp"
#include "hover/views/HoverWidgets.hpp"
#include "platform/Text.hpp"

namespace tarvish {

namespace {

// The dot of a guest whose provider Guest::info does not know.
constexpr const char* defaultDot = "#E8C547";
// A provider that lists 200 models gets a menu of the first 30.
constexpr size_t menuLimit = 30;

// Takes a whole guest id and reduces it to its provider first, so the guests of one provider share
// a dot.
std::string dotOf(const std::string& who) {
    auto info = Guest::info(Guest::provider(who));
    return info ? info->dot : defaultDot;
}

// An empty box that takes the free width and so pushes what follows it to the far edge. `least` is
// the gap that stays when the row is full; -1 leaves the height to GTK.
Gtk::Widget* spacer(int least) {
    auto* s = Gtk::make_managed<Gtk::Box>();
    s->set_hexpand(true);
    s->set_size_request(least, -1);
    return s;
}

}  // namespace

// The first page is built directly, not through later(), so the panel has its content and size
// before the main loop runs again.
AskFlowView::AskFlowView(AskFlow& flow, bool still) : Gtk::Box(Gtk::Orientation::VERTICAL, 0), flow_(&flow), still_(still) {
    HoverStyle::install();
    add_css_class("ask-panel");
    set_size_request(width, -1);
    set_halign(Gtk::Align::START);
    set_valign(Gtk::Align::START);
    // The connection is kept because a lambda slot is not cut by itself when the view goes.
    changed_ = flow_->changed.connect([this] { later(); });
    rebuild();
}

// The delegated constructor needs a flow to observe before any member of this view could own one,
// so it gets a new one by reference and owned_ takes it over afterwards. flow_ keeps pointing at
// the same object.
AskFlowView::AskFlowView(std::function<void(const AskPick&)> send) : AskFlowView(*new AskFlow) {
    // The flow made above is this view's own.
    owned_.reset(flow_);
    // The first page already exists here; that is early enough, since its handlers run only on a
    // later click.
    owned_->send = std::move(send);
}

AskFlowView::~AskFlowView() {
    *alive_ = false;
    // A flow passed in by reference outlives the view; without this its next change would call
    // later() on a destroyed object. An owned flow is still alive here, as members are destroyed
    // after this body.
    changed_.disconnect();
}

// Folds several reports into one rebuild: the key field's handler makes three calls on the flow in
// a row, and whichever reports first queues the rebuild while the others return at pending_.
void AskFlowView::later() {
    // A control may be changing the flow from inside its own handler: the page it sits on is
    // replaced once that handler returned.
    if (pending_) return;
    pending_ = true;
    std::weak_ptr<bool> alive = alive_;
    // The queued call cannot be taken back, so it holds a weak pointer: alive_ goes with the view,
    // lock() then fails and `this` is not touched.
    Glib::signal_idle().connect_once([this, alive] {
        if (!alive.lock()) return;
        // Cleared before the rebuild, so that a change reported while the page is being built
        // queues another one instead of being dropped.
        pending_ = false;
        rebuild();
    });
}

void AskFlowView::rebuild() {
    // The entry belongs to the old page and is destroyed with it. Clearing the pointer first keeps
    // questionField() from handing out a dead widget; question() sets it again when it makes a
    // live field.
    field_ = nullptr;
    if (page_) remove(*page_);
    // `question` holds the id of the guest to ask while the question page shows and is empty for
    // the model list.
    const auto& step = flow_->step();
    page_ = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, step.question ? 10 : 1);
    if (step.question) {
        page_->append(*question(*step.question));
        page_->set_margin_bottom(4);
    } else {
        page_->append(*models());
    }
    append(*page_);
}

// The plain title bar. question() builds its own instead, because it puts the guest's dot, name
// and model where the title stands here.
Gtk::Widget* AskFlowView::header(const std::string& title, bool back) {
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
    row->set_margin_start(back ? 6 : 14);
    row->set_margin_end(8);
    row->set_margin_bottom(4);
    if (back) {
        auto* b = HoverWidgets::iconButton("tarvish-chevron.left-symbolic", 24, 24, "Back", "ask-back");
        b->signal_clicked().connect([this] { flow_->setStep(AskFlow::Step::models()); });
        row->append(*b);
    }
    auto* t = HoverWidgets::label(title, "ask-title");
    row->append(*t);
    row->append(*spacer(4));
    auto* close = HoverWidgets::iconButton("tarvish-xmark-symbolic", 24, 24, "Close", "ask-close");
    close->signal_clicked().connect([this] {
        // Looked up at the click, so an owner may set it after the panel is built; calling an
        // empty std::function would throw.
        if (flow_->close) flow_->close();
    });
    row->append(*close);
    return row;
}

// One line of the model list. An empty `menuProvider` means no menu. Otherwise the menu button
// stands beside the row's button, not inside it, so opening the menu does not also press the row.
Gtk::Widget* AskFlowView::row(const std::string& dotHex, const std::string& name, const std::string& detail,
                              const std::string& menuProvider, std::function<void()> pressed) {
    auto* line = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 0);
    line->set_margin_start(4);
    line->set_margin_end(4);
    auto* button = Gtk::make_managed<Gtk::Button>();
    button->add_css_class("ask-row");
    button->set_focus_on_click(false);
    button->set_hexpand(true);
    auto* face = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 10);
    face->set_margin_start(14);
    face->set_margin_end(menuProvider.empty() ? 14 : 4);
    face->append(*HoverWidgets::dot(dotHex, 9));
    auto* n = HoverWidgets::label(name, "ask-row-name");
    n->set_name("ask-row-name");
    face->append(*n);
    face->append(*spacer(6));
    if (!detail.empty()) {
        auto* d = HoverWidgets::label(detail, "ask-row-detail");
        // Cut in the middle, so both the start and the end of a long model id stay readable.
        d->set_ellipsize(Pango::EllipsizeMode::MIDDLE);
        d->set_single_line_mode(true);
        face->append(*d);
    }
    button->set_child(*face);
    button->set_size_request(-1, 34);
    button->signal_clicked().connect(std::move(pressed));
    line->append(*button);
    if (!menuProvider.empty()) line->append(*modelMenu(menuProvider));
    return line;
}

Gtk::Widget* AskFlowView::modelMenu(const std::string& provider) {
    auto* chevron = Gtk::make_managed<Gtk::Image>();
    chevron->set_from_icon_name("tarvish-chevron.down-symbolic");
    chevron->add_css_class("ask-icon");
    // A picture gets a bare chevron in a 26 by 34 space, and neither the listed models nor the
    // chosen one is read.
    if (still_) {
        chevron->set_size_request(26, 34);
        return chevron;
    }
    auto listed = GuestModels::listed(provider);
    if (listed.size() > menuLimit) listed.resize(menuLimit);
    const std::string chosen = GuestModels::chosen(provider);
    auto group = Gio::SimpleActionGroup::create();
    // A radio action: its state is the chosen id and each item's target is its own id, so GTK
    // marks the item whose target equals the state.
    auto model = Gio::SimpleAction::create_radio_string("model", chosen);
    model->signal_activate().connect([this, provider, model](const Glib::VariantBase& v) {
        const std::string id = Glib::VariantBase::cast_dynamic<Glib::Variant<Glib::ustring>>(v).get();
        // Picking the model that is already chosen stores nothing and redraws nothing.
        if (id == GuestModels::chosen(provider)) return;
        GuestModels::choose(provider, id);
        // With a handler connected, GIO no longer moves the state by itself, so it is set by hand.
        model->set_state(v);
        flow_->bump();
    });
    group->add_action(model);
    // After the redraw GuestKeys::has decides the row again: without a key it shows "Add key" and
    // has no menu.
    group->add_action("remove", [this, provider] {
        GuestKeys::remove(provider);
        flow_->bump();
    });
    auto menu = Gio::Menu::create();
    auto ids = Gio::Menu::create();
    for (const auto& id : listed) {
        auto item = Gio::MenuItem::create(id, "");
        // The id is passed as a typed value, not inside a detailed action string, so characters
        // such as colons in it are not parsed.
        item->set_action_and_target("askmodel.model", Glib::Variant<Glib::ustring>::create(id));
        ids->append_item(item);
    }
    // With no models listed the menu holds only "Remove key".
    if (!listed.empty()) menu->append_section(ids);
    auto tail = Gio::Menu::create();
    tail->append("Remove key", "askmodel.remove");
    menu->append_section(tail);
    auto* button = Gtk::make_managed<Gtk::MenuButton>();
    button->add_css_class("ask-menu");
    button->set_child(*chevron);
    button->set_menu_model(menu);
    button->set_has_frame(false);
    button->set_tooltip_text("Model");
    // The group sits on this button alone, so the menus of several providers can all use the name
    // "askmodel" without reaching each other's actions.
    button->insert_action_group("askmodel", group);
    button->set_valign(Gtk::Align::CENTER);
    return button;
}

// Claude models come first and are picked without looking up a key; then each API provider, whose
// row depends on whether it has one.
Gtk::Widget* AskFlowView::models() {
    auto* list = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 1);
    list->append(*header("Ask", false));
    for (const auto& m : Ask::models())
        list->append(*row(dotOf(m.id), m.full, "", "", [this, id = m.id] { flow_->pick("claude", id); }));
    auto* hair = Gtk::make_managed<Gtk::Box>();
    hair->add_css_class("ask-hairline");
    hair->set_margin_start(12);
    hair->set_margin_end(12);
    hair->set_margin_top(4);
    hair->set_margin_bottom(4);
    list->append(*hair);
    for (const auto& p : Guest::apiProviders()) {
        const bool has = GuestKeys::has(p.id);
        // keyFor() holds one provider at most, so one key field at most is open.
        const bool open = flow_->keyFor() == p.id;
        // With a key the row shows the chosen model; without one it shows "Add key", or nothing
        // while the field is open right below it.
        const std::string detail = has ? GuestModels::chosen(p.id) : (open ? "" : "Add key");
        list->append(*row(p.dot, p.name, detail, has ? p.id : "", [this, id = p.id] { flow_->pick(id); }));
        if (open) {
            // Closes the field, asks for a redraw and turns to the question page for this
            // provider's guest. The field itself lives until the queued rebuild, so it is safe to
            // do this from inside its callback.
            auto* field = Gtk::make_managed<GuestKeyField>(p.id, std::nullopt, [this, id = p.id] {
                flow_->setKeyFor(std::nullopt);
                flow_->bump();
                flow_->setStep(AskFlow::Step::asking(Guest::who(id)));
            }, still_);
            field->set_margin_start(12);
            field->set_margin_end(12);
            field->set_margin_top(2);
            field->set_margin_bottom(8);
            list->append(*field);
        }
    }
    return list;
}

// Draws the question page for the guest `who`. Question text and mode are read from the flow, so a
// rebuilt page shows what the replaced one did.
Gtk::Widget* AskFlowView::question(const std::string& who) {
    auto* page = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 10);
    // The header: back, the guest, close.
    auto* head = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
    head->set_margin_start(6);
    head->set_margin_end(8);
    head->set_margin_bottom(4);
    auto* back = HoverWidgets::iconButton("tarvish-chevron.left-symbolic", 24, 24, "Back", "ask-back");
    back->signal_clicked().connect([this] { flow_->setStep(AskFlow::Step::models()); });
    head->append(*back);
    auto* guest = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 7);
    guest->append(*HoverWidgets::dot(dotOf(who), 9));
    guest->append(*HoverWidgets::label(Guest::fullName(who), "ask-guest"));
    if (Guest::provider(who) != "claude") {
        // The model is what follows the first colon: "acme:m-1" gives "m-1" and "acme:a:b" gives
        // "a:b". An id without a colon gives a blank label.
        const auto colon = who.find(':');
        auto* model = HoverWidgets::label(colon == std::string::npos ? "" : who.substr(colon + 1), "ask-model");
        model->set_ellipsize(Pango::EllipsizeMode::END);
        guest->append(*model);
    }
    guest->set_margin_start(4);
    head->append(*guest);
    head->append(*spacer(4));
    auto* close = HoverWidgets::iconButton("tarvish-xmark-symbolic", 24, 24, "Close", "ask-close");
    close->signal_clicked().connect([this] {
        if (flow_->close) flow_->close();
    });
    head->append(*close);
    page->append(*head);

    // The question and Send.
    auto* ask = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
    ask->set_margin_start(12);
    ask->set_margin_end(12);
    auto* send = Gtk::make_managed<Gtk::Button>("Send");
    send->add_css_class("ask-send");
    send->set_focus_on_click(false);
    // Changes only the look of Send: an idle button still takes clicks and they still reach go().
    // Entry and button sit on the same page, so the captured pointer lives as long as the handler
    // that uses it.
    auto idle = [send](const std::string& q) {
        // Blanks around the text do not count; a line break does.
        if (Text::trimBlanks(q).empty()) send->add_css_class("idle");
        else send->remove_css_class("idle");
    };
    // A picture shows the question, or the hint when there is none, as a label in the field's
    // frame; field_ stays null.
    if (still_) {
        auto* box = Gtk::make_managed<Gtk::Box>();
        box->add_css_class("ask-field");
        box->set_hexpand(true);
        auto* hint = HoverWidgets::label(flow_->question().empty() ? "What do you want to know?" : flow_->question(),
                                         flow_->question().empty() ? "ask-placeholder" : "ask-guest");
        hint->set_valign(Gtk::Align::CENTER);
        box->append(*hint);
        ask->append(*box);
    } else {
        field_ = Gtk::make_managed<Gtk::Entry>();
        field_->add_css_class("ask-field");
        field_->set_hexpand(true);
        field_->set_has_frame(false);
        field_->set_placeholder_text("What do you want to know?");
        // Filled before the changed handler is connected, so putting the stored text back does not
        // write it to the flow again.
        field_->set_text(flow_->question());
        field_->signal_changed().connect([this, idle] {
            flow_->setQuestion(field_->get_text());
            idle(flow_->question());
        });
        field_->signal_activate().connect([this] { flow_->go("ask"); });
        ask->append(*field_);
    }
    // Sets the first look of Send, for the picture too, where no changed signal will ever do it.
    idle(flow_->question());
    send->signal_clicked().connect([this] { flow_->go("ask"); });
    ask->append(*send);
    page->append(*ask);

    // The ready-made jobs: three, then the rest.
    auto* jobs = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 6);
    jobs->set_margin_start(12);
    jobs->set_margin_end(12);
    auto* first = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
    auto* second = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
    const auto& all = Ask::jobs();
    for (size_t i = 0; i < all.size(); ++i) {
        auto* chip = Gtk::make_managed<Gtk::Button>(all[i].label);
        chip->add_css_class("ask-chip");
        chip->set_focus_on_click(false);
        // A job goes through the same go() as Send and Enter, which pass "ask" in place of the
        // job's id.
        chip->signal_clicked().connect([this, id = all[i].id] { flow_->go(id); });
        (i < 3 ? first : second)->append(*chip);
    }
    jobs->append(*first);
    // Five jobs give rows of three and two. With three or fewer the second row is left out, as an
    // empty one would still add the 6 px spacing.
    if (all.size() > 3) jobs->append(*second);
    page->append(*jobs);

    // The answer mode.
    auto* modes = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 2);
    modes->add_css_class("ask-modes");
    modes->set_halign(Gtk::Align::START);
    modes->set_margin_start(12);
    modes->set_margin_end(12);
    modes->set_margin_top(2);
    for (const auto& m : Ask::modes()) {
        // This mode is not offered here; were it the flow's mode, no chip would be marked.
        if (m.id == "planner") continue;
        auto* chip = Gtk::make_managed<Gtk::Button>(m.label);
        chip->add_css_class("ask-mode");
        if (m.id == flow_->mode()) chip->add_css_class("chosen");
        chip->set_focus_on_click(false);
        // The mark is not moved here: the rebuild after the flow's report puts it on the new chip.
        chip->signal_clicked().connect([this, id = m.id] { flow_->setMode(id); });
        modes->append(*chip);
    }
    page->append(*modes);
    return page;
}

}  // namespace tarvish
