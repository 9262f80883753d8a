#include "setup/views/FirstRunView.hpp"

#include <gtkmm/button.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/grid.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>
#include <glibmm/main.h>
#include <gtk/gtk.h>

#include <functional>

#include "kit/views/Pill.hpp"
#include "platform/views/Colour.hpp"
#include "setup/FirstRun.hpp"
#include "setup/views/SetupStyle.hpp"

namespace tarvish {
namespace {

constexpr int columns = 3;
constexpr int gridSpacing = 10;
constexpr int dotSize = 9;
constexpr int marginTop = 44, marginBottom = 28, marginSide = 56;

// The model redraws the view, which removes the clicked button: the call waits until its
// click handler has returned, and is dropped when the view went meanwhile.
void laterOn(Gtk::Widget& view, std::function<void()> fn) {
    Glib::signal_idle().connect_once(sigc::track_object(std::move(fn), view));
}

using SetupStyle::label;

// A wrapping label that leaves the window its fixed width.
Gtk::Label* wrapped(const std::string& text, const char* cssClass) {
    auto* l = label(text, cssClass, true);
    l->set_max_width_chars(40);
    return l;
}

Gtk::Widget* dot(const std::string& colour) {
    auto* d = Gtk::make_managed<Gtk::DrawingArea>();
    d->set_content_width(dotSize);
    d->set_content_height(dotSize);
    d->set_valign(Gtk::Align::CENTER);
    d->set_draw_func([c = rgba(colour)](const Cairo::RefPtr<Cairo::Context>& cr, int w, int h) {
        cr->set_source_rgba(c.red, c.green, c.blue, 1);
        cr->arc(w / 2.0, h / 2.0, std::min(w, h) / 2.0, 0, 2 * G_PI);
        cr->fill();
    });
    return d;
}

Pill* pill(const std::string& text, PillStyle style) {
    Pill::Fields f;
    f.label = text;
    f.style = style;
    return Gtk::make_managed<Pill>(f);
}

// Flexible space down the view (between its parts) or across a row (before a row's buttons).
Gtk::Widget* spacer(Gtk::Orientation along = Gtk::Orientation::VERTICAL) {
    auto* s = Gtk::make_managed<Gtk::Box>();
    if (along == Gtk::Orientation::VERTICAL) s->set_vexpand(true);
    else s->set_hexpand(true);
    return s;
}

Gtk::Widget* featureList(const std::string& title, const std::vector<std::string>& items) {
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 8);
    box->set_hexpand(true);
    box->set_homogeneous(false);
    box->append(*label(title, "firstrun-list-title"));
    for (const auto& item : items) {
        auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
        row->append(*label("\u2713", "firstrun-check"));
        row->append(*wrapped(item, "firstrun-item"));
        box->append(*row);
    }
    return box;
}

}  // namespace

FirstRunView::FirstRunView(FirstRun& model) : Gtk::Box(Gtk::Orientation::VERTICAL), model_(model) {
    SetupStyle::install();
    add_css_class("firstrun");
    set_size_request(width, height);
    content_.set_margin_top(marginTop);
    content_.set_margin_bottom(marginBottom);
    content_.set_margin_start(marginSide);
    content_.set_margin_end(marginSide);
    content_.set_vexpand(true);
    Gtk::Box::append(content_);
    watch_ = model_.changed.connect([this] { draw(); });
    draw();
}

FirstRunView::FirstRunView(std::unique_ptr<FirstRun> model) : FirstRunView(*model) { owned_ = std::move(model); }

FirstRunView::~FirstRunView() { watch_.disconnect(); }

void FirstRunView::later(std::function<void()> fn) { laterOn(*this, std::move(fn)); }

void FirstRunView::draw() {
    while (auto* child = content_.get_first_child()) content_.remove(*child);
    if (model_.step() == 1) drawPicker();
    else drawWays();
}

void FirstRunView::drawPicker() {
    auto* header = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 8);
    header->append(*label(FirstRun::pickTitle, "firstrun-title"));
    header->append(*label(model_.subtitle(), "firstrun-subtitle"));
    append(*header);

    auto* grid = Gtk::make_managed<Gtk::Grid>();
    grid->set_column_spacing(gridSpacing);
    grid->set_row_spacing(gridSpacing);
    grid->set_column_homogeneous(true);
    int at = 0;
    for (const auto& tool : model_.pickable()) {
        auto* card = Gtk::make_managed<Gtk::Button>();
        card->add_css_class("firstrun-tool");
        const bool on = model_.on(tool.id);
        if (on) card->add_css_class("on");
        card->set_tooltip_text(tool.blurb.value_or(tool.name));
        card->set_focus_on_click(false);
        card->set_cursor("pointer");
        auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 10);
        row->append(*dot(tool.color));
        auto* name = label(tool.name, "firstrun-tool-name");
        name->set_ellipsize(Pango::EllipsizeMode::END);
        row->append(*name);
        auto* space = Gtk::make_managed<Gtk::Box>();
        space->set_hexpand(true);
        space->set_size_request(4, -1);
        row->append(*space);
        if (model_.found(tool.id)) row->append(*label("on this computer", "firstrun-found"));
        if (on) row->append(*label("\u2713", "firstrun-tick"));
        card->set_child(*row);
        gtk_accessible_update_state(GTK_ACCESSIBLE(card->gobj()), GTK_ACCESSIBLE_STATE_SELECTED, on, -1);
        card->signal_clicked().connect([this, id = tool.id] { later([this, id] { model_.toggle(id); }); });
        grid->attach(*card, at % columns, at / columns);
        ++at;
    }
    // The window keeps its size: more tools than fit scroll, and the rows below stay put.
    auto* tools = Gtk::make_managed<Gtk::ScrolledWindow>();
    tools->set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
    tools->set_propagate_natural_height(false);
    tools->set_vexpand(true);
    tools->set_child(*grid);
    append(*tools);

    auto* hint = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 10);
    hint->append(*label("\u26a1", "firstrun-hint"));
    hint->append(*wrapped(FirstRun::alwaysOn, "firstrun-hint"));
    append(*hint);

    auto* bottom = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 12);
    bottom->append(*spacer(Gtk::Orientation::HORIZONTAL));
    auto* count = label(model_.countText(), "firstrun-count");
    count->set_valign(Gtk::Align::CENTER);
    bottom->append(*count);
    auto* next = pill("Next", PillStyle::primary());
    next->signal_clicked().connect([this] { later([this] { model_.next(); }); });
    bottom->append(*next);
    append(*bottom);
}

void FirstRunView::drawWays() {
    append(*label(FirstRun::waysTitle, "firstrun-title"));
    auto* cards = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 16);
    cards->set_homogeneous(true);
    for (const auto& way : {FirstRun::appWay, FirstRun::tmuxWay}) {
        auto* card = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 12);
        card->add_css_class("firstrun-card");
        card->append(*label(way.title, "firstrun-card-title"));
        card->append(*wrapped(way.text, "firstrun-card-text"));
        cards->append(*card);
    }
    append(*cards);
    auto* lists = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 16);
    lists->set_homogeneous(true);
    lists->append(*featureList("Works in both", FirstRun::worksInBoth()));
    lists->append(*featureList("Extra in the Tarvish app", FirstRun::extraInApp()));
    append(*lists);
    append(*spacer());
    auto* bottom = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 12);
    auto* back = pill("Back", PillStyle::quiet());
    back->signal_clicked().connect([this] { later([this] { model_.back(); }); });
    bottom->append(*back);
    bottom->append(*spacer(Gtk::Orientation::HORIZONTAL));
    auto* open = pill("Open Tarvish", PillStyle::primary());
    open->signal_clicked().connect([this] { later([this] { model_.open(); }); });
    bottom->append(*open);
    append(*bottom);
}

}  // namespace tarvish
