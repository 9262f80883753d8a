#include "bar/views/NewButtonSheet.hpp"

#include <gdkmm/frameclock.h>
#include <gdkmm/monitor.h>
#include <gtkmm/box.h>
#include <gtkmm/eventcontrollerkey.h>
#include <gtkmm/gestureclick.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/overlay.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/settings.h>
#include <gtkmm/spinner.h>
#include <gtkmm/textview.h>

#include <cmath>

#include "kit/BarSymbols.hpp"
#include "kit/views/KitSupport.hpp"
#include "bar/CardModel.hpp"
#include "kit/views/BarStyle.hpp"
#include "kit/views/Pill.hpp"
#include "kit/views/ShownWidgets.hpp"
#include "platform/MainQueue.hpp"
#include "sessions/ScreenOverlay.hpp"

namespace tarvish {

namespace {

std::unique_ptr<NewButtonSheet>& slot() {
    static std::unique_ptr<NewButtonSheet> panel;
    return panel;
}

// Takes the sheet off the screen; the window itself goes on the next turn, so that a click
// inside it (Cancel, Create) finishes before its widgets do.
void takeDown() {
    auto& panel = slot();
    if (!panel) return;
    panel->set_visible(false);
    auto* gone = panel.release();
    MainQueue::post([gone] { delete gone; });
}

void watchOverlay() {
    static bool done = false;
    if (done) return;
    done = true;
    ScreenOverlay::shared().shown.changed().connect([](const bool& shown) {
        if (!shown) takeDown();
    });
}

bool animations() {
    auto settings = Gtk::Settings::get_default();
    return !settings || settings->property_gtk_enable_animations().get_value();
}

}  // namespace

class NewButtonSheet::Parts {
public:
    Gtk::Overlay root;
    Gtk::Box backdrop{Gtk::Orientation::VERTICAL};
    Gtk::Box card{Gtk::Orientation::VERTICAL, 14};
    Gtk::Box heading{Gtk::Orientation::HORIZONTAL, 10};
    Gtk::Box badge;
    Gtk::Image bolt;
    Gtk::Label title;
    Gtk::Label line;
    Gtk::Overlay editorBox;
    Gtk::ScrolledWindow scroll;
    Gtk::TextView editor;
    Gtk::Label hint;
    Gtk::Label error;
    Gtk::Box buttons{Gtk::Orientation::HORIZONTAL, 8};
    Gtk::Box space;
    Gtk::Spinner spinner;
    Pill cancel;
    Pill create;
    Timer focus;
    Timer again;
    guint tick = 0;
};

NewButtonSheet* NewButtonSheet::current() { return slot().get(); }

void NewButtonSheet::present(std::shared_ptr<SessionUI> ui, const SessionUI::ActionContext& ctx, Gtk::Widget& near) {
    watchOverlay();
    takeDown();
    auto display = Gdk::Display::get_default();
    if (!display || !ui) return;
    auto* parent = dynamic_cast<Gtk::Window*>(near.get_root());
    Glib::RefPtr<Gdk::Monitor> monitor;
    if (parent && parent->get_surface()) monitor = display->get_monitor_at_surface(parent->get_surface());
    if (!monitor) {
        auto monitors = display->get_monitors();
        if (monitors && monitors->get_n_items() > 0)
            monitor = std::dynamic_pointer_cast<Gdk::Monitor>(monitors->get_object(0));
    }
    if (!monitor) return;  // no screen: nothing is shown
    auto sheet = std::make_unique<NewButtonSheet>(ui, ctx);
    if (parent) {
        sheet->set_transient_for(*parent);
        sheet->set_modal(true);
    }
    Gdk::Rectangle area;
    monitor->get_geometry(area);
    sheet->set_default_size(area.get_width(), area.get_height());
    sheet->fullscreen_on_monitor(monitor);
    slot() = std::move(sheet);
    ScreenOverlay::shared().shown.set(true);
    NewButtonSheet* shown = slot().get();
    shown->Gtk::Window::present();
    std::weak_ptr<bool> alive = shown->alive_;
    shown->parts_->again = MainQueue::after(presentAgainDelay, [shown, alive] {
        if (alive.lock() && slot().get() == shown) shown->Gtk::Window::present();
    });
}

NewButtonSheet::NewButtonSheet(std::shared_ptr<SessionUI> ui, SessionUI::ActionContext ctx)
    : ui_(ui), ctx_(std::move(ctx)), key_(CardModel::actionKey(ctx_.item, ctx_.toolId)),
      parts_(std::make_unique<Parts>()) {
    BarStyle::install();
    Parts& p = *parts_;
    set_decorated(false);
    set_title("New button");
    add_css_class("sheet-window");

    p.backdrop.add_css_class("sheet-backdrop");
    p.backdrop.set_hexpand(true);
    p.backdrop.set_vexpand(true);
    auto backdropClick = Gtk::GestureClick::create();
    backdropClick->signal_released().connect([this](int, double, double) { cancel(); });
    p.backdrop.add_controller(backdropClick);
    p.root.set_child(p.backdrop);

    p.card.add_css_class("sheet-card");
    p.card.set_size_request(cardWidth, -1);
    p.card.set_halign(Gtk::Align::CENTER);
    p.card.set_valign(Gtk::Align::CENTER);

    p.badge.add_css_class("sheet-badge");
    p.badge.set_size_request(30, 30);
    p.badge.set_valign(Gtk::Align::CENTER);
    Kit::setSymbol(p.bolt, "bolt");
    p.badge.set_hexpand(false);
    p.bolt.set_hexpand(true);  // centred in the 30-point circle, which keeps its size
    p.bolt.set_halign(Gtk::Align::CENTER);
    p.bolt.set_valign(Gtk::Align::CENTER);
    p.bolt.set_vexpand(true);
    p.badge.append(p.bolt);
    p.title.add_css_class("sheet-title");
    p.title.set_use_markup(false);
    p.title.set_text(CardModel::sheetTitle(ctx_.item.label));
    p.title.set_xalign(0);
    p.heading.append(p.badge);
    p.heading.append(p.title);
    p.card.append(p.heading);

    p.line.add_css_class("sheet-line");
    p.line.set_text("Describe what it should do, in your own words. Claude sets it up, and you check it before it's saved.");
    p.line.set_wrap(true);
    p.line.set_max_width_chars(1);
    p.line.set_xalign(0);
    p.card.append(p.line);

    p.editorBox.add_css_class("sheet-editor");
    p.editorBox.set_size_request(-1, 140);
    p.editor.add_css_class("sheet-text");
    p.editor.set_wrap_mode(Gtk::WrapMode::WORD_CHAR);
    p.editor.set_left_margin(9);
    p.editor.set_right_margin(9);
    p.editor.set_top_margin(8);
    p.editor.set_bottom_margin(8);
    ShownWidgets::nameField(p.editor, "description");
    p.scroll.set_child(p.editor);
    p.scroll.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
    p.editorBox.set_child(p.scroll);
    p.hint.add_css_class("sheet-hint");
    p.hint.set_text("e.g. Open my Stripe test payments");
    p.hint.set_halign(Gtk::Align::START);
    p.hint.set_valign(Gtk::Align::START);
    p.hint.set_margin_start(14);
    p.hint.set_margin_top(12);
    p.hint.set_can_target(false);
    p.editorBox.add_overlay(p.hint);
    p.card.append(p.editorBox);

    p.error.add_css_class("card-error");
    p.error.set_xalign(0);
    p.error.set_wrap(true);
    p.card.append(p.error);

    p.space.set_hexpand(true);
    p.buttons.append(p.space);
    p.buttons.append(p.spinner);
    Pill::Fields c;
    c.label = "Cancel";
    c.style = PillStyle::quiet();
    p.cancel.set(c);
    p.buttons.append(p.cancel);
    p.buttons.append(p.create);
    p.card.append(p.buttons);
    p.cancel.signal_clicked().connect([this] { cancel(); });
    p.create.signal_clicked().connect([this] { create(); });
    p.root.add_overlay(p.card);
    set_child(p.root);

    // Ctrl+Return creates; Escape cancels like the backdrop.
    auto keys = Gtk::EventControllerKey::create();
    keys->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    keys->signal_key_pressed().connect(
        [this](guint key, guint, Gdk::ModifierType state) {
            bool control = (state & Gdk::ModifierType::CONTROL_MASK) == Gdk::ModifierType::CONTROL_MASK;
            if (control && (key == GDK_KEY_Return || key == GDK_KEY_KP_Enter)) {
                create();
                return true;
            }
            if (key == GDK_KEY_Escape) {
                cancel();
                return true;
            }
            return false;
        },
        false);
    add_controller(keys);

    p.editor.get_buffer()->signal_changed().connect([this] {
        if (updating_) return;
        auto ui = ui_.lock();
        if (!ui) return;
        const SessionUI::Mode& mode = ui->mode.get();
        if (mode.kind != SessionUI::Mode::Kind::action || !mode.action ||
            CardModel::actionKey(mode.action->item, mode.action->toolId) != key_)
            return;  // typed after the sheet's action closed: dropped
        SessionUI::Mode next = mode;
        next.action->values["description"] = parts_->editor.get_buffer()->get_text().raw();
        ui->mode.set(std::move(next));
    });
    if (ui) {
        auto redraw = [this](const auto&) { refresh(); };
        connections_.push_back(ui->mode.changed().connect(redraw));
        connections_.push_back(ui->running.changed().connect(redraw));
        connections_.push_back(ui->error.changed().connect(redraw));
        ShownWidgets::add(ui->sessionId, *this);
    }
    signal_map().connect([this] { startEntrance(); });
    refresh();
}

NewButtonSheet::~NewButtonSheet() {
    for (auto& c : connections_) c.disconnect();
    if (parts_->tick) parts_->card.remove_tick_callback(parts_->tick);
    ShownWidgets::remove(*this);
}

Gtk::Widget& NewButtonSheet::card() { return parts_->card; }
Gtk::Widget& NewButtonSheet::backdrop() { return parts_->backdrop; }

std::string NewButtonSheet::description() const {
    auto ui = ui_.lock();
    const SessionUI::ActionContext* ctx = &ctx_;
    if (ui && ui->mode.get().kind == SessionUI::Mode::Kind::action && ui->mode.get().action) ctx = &*ui->mode.get().action;
    auto found = ctx->values.find("description");
    return found != ctx->values.end() ? found->second : std::string();
}

bool NewButtonSheet::createEnabled() const {
    auto ui = ui_.lock();
    return ui && CardModel::canCreate(description(), ui->running.get());
}

void NewButtonSheet::create() {
    auto ui = ui_.lock();
    if (ui && createEnabled()) ui->confirm();
}

void NewButtonSheet::cancel() {
    if (auto ui = ui_.lock()) ui->cancelAction();
}

void NewButtonSheet::refresh() {
    auto ui = ui_.lock();
    if (!ui) return;
    Parts& p = *parts_;
    const std::string text = description();
    updating_ = true;
    if (p.editor.get_buffer()->get_text().raw() != text) p.editor.get_buffer()->set_text(text);
    updating_ = false;
    p.hint.set_visible(text.empty());
    const auto& error = ui->error.get();
    p.error.set_visible(error.has_value());
    if (error && p.error.get_text().raw() != *error) p.error.set_text(*error);
    const bool running = ui->running.get();
    p.spinner.set_visible(running);
    p.spinner.set_spinning(running);
    Pill::Fields f;
    f.label = "Create";
    f.style = PillStyle::primary();
    f.help = "Create (Ctrl+Return)";
    f.enabled = CardModel::canCreate(text, running);
    p.create.set(f);
}

// The card rises 60 points into place and fades in on a spring; the editor takes the focus
// shortly after.
void NewButtonSheet::startEntrance() {
    Parts& p = *parts_;
    std::weak_ptr<bool> alive = alive_;
    p.focus = MainQueue::after(focusDelay, [this, alive] {
        if (alive.lock()) parts_->editor.grab_focus();
    });
    if (!animations()) return;
    p.card.set_opacity(0);
    p.card.set_margin_top(120);
    const gint64 start = g_get_monotonic_time();
    p.tick = p.card.add_tick_callback([this, start](const Glib::RefPtr<Gdk::FrameClock>& clock) {
        const double t = (clock->get_frame_time() - start) / 1e6;
        const double omega = 2 * M_PI / 0.45, zeta = 0.9;
        const double damped = omega * std::sqrt(1 - zeta * zeta);
        const double settled =
            1 - std::exp(-zeta * omega * t) * (std::cos(damped * t) + zeta * omega / damped * std::sin(damped * t));
        const bool done = t > 1.2;
        const double progress = done ? 1.0 : settled;
        parts_->card.set_opacity(std::clamp(progress, 0.0, 1.0));
        // Centred: a top margin of twice the offset moves the card down by the offset.
        parts_->card.set_margin_top(static_cast<int>(std::lround(2 * 60 * (1 - progress))));
        if (done) parts_->tick = 0;
        return !done;
    });
}

}  // namespace tarvish
