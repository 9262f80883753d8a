/*
 * Offers the remembered projects in two places, a drop-down menu and a screen of cards, and opens
 * the chosen one through the context's tab commands. Both views ask ProjectsList::shown for the
 * paths, passing the session table's mayLook, and rebuild their children from nothing on each
 * refill. The menu refills when it is made and whenever its popover shows; the card screen refills
 * when the remembered projects or the tab order change. The controls for a new project only set
 * newProject.sheetShown and build no sheet themselves.
 */
#include "windows/views/ProjectsViews.hpp"

#include <gtkmm/image.h>
#include <gtkmm/label.h>

#include "core/KnownProjects.hpp"
#include "platform/MainQueue.hpp"
#include "platform/Paths.hpp"
#include "platform/views/PrerenderedIcons.hpp"
#include "sessions/SessionTable.hpp"
#include "sessions/TabCommands.hpp"
#include "setup/NewProjectContext.hpp"
#include "windows/ProjectsList.hpp"
#include "windows/WindowContext.hpp"

namespace tarvish {
namespace {

// The box and its children are managed, so the caller has to put the result into a parent, which
// then owns it.
Gtk::Box* row(const char* icon, const std::string& text) {
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 5);
    auto* image = Gtk::make_managed<Gtk::Image>();
    image->set_from_icon_name(icon);
    PrerenderedIcons::follow(*image);
    box->append(*image);
    box->append(*Gtk::make_managed<Gtk::Label>(text));
    return box;
}

Gtk::Label* label(const std::string& text, const char* cssClass) {
    auto* l = Gtk::make_managed<Gtk::Label>(text);
    l->add_css_class(cssClass);
    l->set_xalign(0);
    return l;
}

}  // namespace

// ----- ProjectsMenu ----------------------------------------------------------------------------

ProjectsMenu::ProjectsMenu(WindowContext& windows) : windows_(windows) {
    add_css_class("projects-menu");
    set_valign(Gtk::Align::CENTER);
    set_tooltip_text("Open a project in a new tab");
    // With a child of its own the button draws GTK's arrow only on request, so the chevron
    // appended below is the one arrow on the face.
    set_always_show_arrow(false);
    auto* face = row("tarvish-folder-symbolic", "Projects");
    auto* chevron = Gtk::make_managed<Gtk::Image>();
    chevron->set_from_icon_name("tarvish-chevron.down-symbolic");
    PrerenderedIcons::follow(*chevron);
    chevron->add_css_class("chevron");
    face->append(*chevron);
    set_child(*face);
    // items_ stays the popover's child for good; refill swaps only what is inside it.
    popover_.set_child(items_);
    popover_.add_css_class("projects-popover");
    set_popover(popover_);
    popover_.signal_show().connect([this] { refill(); });
    // Filled once before any opening too, so itemTitles has an answer while the menu has never
    // been shown.
    refill();
}

// Leaves either the single inert line or one button per offered path, never both, since the empty
// case returns early.
void ProjectsMenu::refill() {
    while (auto* c = items_.get_first_child()) items_.remove(*c);
    if (windows_.projects.list().empty()) {
        auto* none = label(noneYet, "menu-inert");
        // Insensitive, so the line looks greyed and takes no clicks among the real items.
        none->set_sensitive(false);
        items_.append(*none);
        return;
    }
    const auto mayLook = [this](const std::string& p) { return windows_.table.mayLook(p); };
    for (const auto& path : ProjectsList::shown(windows_.projects, mayLook)) {
        auto* item = Gtk::make_managed<Gtk::Button>(ProjectsList::title(path));
        item->add_css_class("flat");
        item->add_css_class("menu-item");
        item->set_tooltip_text(path);
        // The path is captured by value because the button stays clickable long after this loop
        // has ended.
        item->signal_clicked().connect([this, path] {
            popover_.popdown();
            // After the menu closed: the new tab takes the keyboard.
            std::weak_ptr<WindowContext> weak = windows_.weak_from_this();
            // The task holds neither the menu nor a strong reference to the context: if the
            // context is gone by the time the queue runs it, lock gives null and nothing opens.
            MainQueue::post([weak, path] {
                if (auto windows = weak.lock()) windows->tabs.openProject(path, false);
            });
        });
        items_.append(*item);
    }
}

// Reads the titles back from the widgets rather than from ProjectsList, so it tells what the last
// refill left there. Buttons give their label and the inert line its text: with nothing remembered
// the result is one entry, noneYet.
std::vector<std::string> ProjectsMenu::itemTitles() const {
    std::vector<std::string> out;
    for (auto* c = items_.get_first_child(); c; c = c->get_next_sibling()) {
        if (auto* b = dynamic_cast<const Gtk::Button*>(c)) out.push_back(b->get_label());
        else if (auto* l = dynamic_cast<const Gtk::Label*>(c)) out.push_back(l->get_text());
    }
    return out;
}

// ----- NewProjectButton ------------------------------------------------------------------------

NewProjectButton::NewProjectButton(WindowContext& windows) {
    add_css_class("plain");
    add_css_class("strip-switch");
    add_css_class("new-project");
    set_focus_on_click(false);
    set_valign(Gtk::Align::CENTER);
    set_tooltip_text("Start a new project: blank, or from a template");
    set_child(*row("tarvish-plus-symbolic", "New project"));
    // The context is captured by reference, so it has to outlive the button.
    signal_clicked().connect([&windows] { windows.newProject.sheetShown.set(true); });
}

// ----- EmptyProjects ---------------------------------------------------------------------------

namespace {
// A long path or name is shortened rather than widening its card.
constexpr int cardTextChars = 24;
}  // namespace

// Builds the fixed parts once, heading, subtitle and flow box; refill later changes only the
// subtitle's text and the cards.
EmptyProjects::EmptyProjects(WindowContext& windows) : windows_(windows) {
    add_css_class("empty-projects");
    // No sideways scrolling: the column has to fit the width it is given, and only extra rows of
    // cards scroll.
    set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
    set_hexpand(true);
    set_vexpand(true);
    column_.set_margin_start(56);
    column_.set_margin_end(56);
    column_.set_margin_top(36);
    column_.set_margin_bottom(40);
    auto* heading = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 8);
    heading->append(*label("My Projects", "projects-title"));
    subtitle_ = label("", "projects-subtitle");
    heading->append(*subtitle_);
    column_.append(*heading);
    // The cards are buttons that handle their own clicks, so the flow box's selection would only
    // add a second highlight.
    cards_.set_selection_mode(Gtk::SelectionMode::NONE);
    cards_.set_homogeneous(true);
    cards_.set_row_spacing(16);
    cards_.set_column_spacing(16);
    // One column until columnWatch_ reports a width.
    cards_.set_min_children_per_line(1);
    cards_.set_max_children_per_line(1);
    cards_.set_valign(Gtk::Align::START);
    column_.append(cards_);
    set_child(column_);
    // A flow box fills its lines at the cards' natural width: the columns are set from the width
    // instead, as many as fit at the smallest card width.
    columnWatch_ = std::make_unique<SizeWatch>(column_, [this](int width, int) {
        const auto n = static_cast<guint>(ProjectsList::columns(width));
        // Width changes that keep the same number of columns stop here, so they don't ask the flow
        // box for another layout.
        if (n != cards_.get_max_children_per_line()) {
            // Minimum and maximum get the same number, which fixes the column count: for n = 3 a
            // full line holds exactly three cards, whatever their natural width.
            cards_.set_max_children_per_line(n);
            cards_.set_min_children_per_line(n);
        }
    });
    // The generic parameter lets one handler serve both signals, whatever value each carries;
    // refill reads the current state itself. The table is watched as well because mayLook is asked
    // of it.
    auto again = [this](const auto&) { refill(); };
    connections_.push_back(windows_.projects.value().changed().connect(again));
    connections_.push_back(windows_.table.order.changed().connect(again));
    // The connections report later changes only, so the first set of cards is made here.
    refill();
}

// The handlers capture this, and the values they listen to belong to the context, so a connection
// left in place would call into a destroyed view.
EmptyProjects::~EmptyProjects() {
    for (auto& c : connections_) c.disconnect();
}

// Makes one managed card and returns it without a parent; the caller connects the click and
// appends it. The child order, symbol, spacer, title, line, is what cardTitles counts on, so
// change the two together.
Gtk::Widget* EmptyProjects::card(const std::string& symbol, const std::string& title, const std::string& line, bool isNew) {
    auto* button = Gtk::make_managed<Gtk::Button>();
    button->add_css_class("plain");
    button->add_css_class("project-card");
    if (isNew) button->add_css_class("new");
    button->set_size_request(columnMinimum, 150);
    auto* content = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 8);
    auto* icon = Gtk::make_managed<Gtk::Image>();
    icon->set_from_icon_name(symbol);
    PrerenderedIcons::follow(*icon);
    icon->set_halign(Gtk::Align::START);
    icon->add_css_class("project-card-symbol");
    content->append(*icon);
    auto* spacer = Gtk::make_managed<Gtk::Box>();
    // Takes the spare height, which keeps the symbol at the top and the two texts at the bottom of
    // the card.
    spacer->set_vexpand(true);
    content->append(*spacer);
    auto* t = label(title, "project-card-title");
    t->set_ellipsize(Pango::EllipsizeMode::END);
    t->set_max_width_chars(cardTextChars);
    content->append(*t);
    auto* l = label(line, "project-card-line");
    // A project's line is a path, and cutting its middle keeps both the start and the last folder
    // readable; the new card's line is a sentence and is cut at its end.
    l->set_ellipsize(isNew ? Pango::EllipsizeMode::END : Pango::EllipsizeMode::MIDDLE);
    l->set_max_width_chars(cardTextChars);
    content->append(*l);
    button->set_child(*content);
    return button;
}

// The offered list is fetched first because the subtitle depends on whether it is empty. All cards
// are replaced, so a widget pointer taken from cards() doesn't survive a refill.
void EmptyProjects::refill() {
    auto offered = ProjectsList::shown(windows_.projects, [this](const std::string& p) { return windows_.table.mayLook(p); });
    subtitle_->set_text(offered.empty() ? "Start your first one: blank, or from a template."
                                        : "Made with Claude Code using Tarvish");
    while (auto* c = cards_.get_first_child()) cards_.remove(*c);
    // Added before the loop, so it leads the cards and is there even when no project is offered.
    auto* fresh = card("tarvish-plus-symbolic", "New project", "Blank, or from a template", true);
    // The cast holds because card always returns the Gtk::Button it made, only typed as a Widget.
    static_cast<Gtk::Button*>(fresh)->signal_clicked().connect([this] { windows_.newProject.sheetShown.set(true); });
    cards_.append(*fresh);
    for (const auto& path : offered) {
        auto* c = card("tarvish-folder-symbolic", ProjectsList::title(path), ProjectsList::shortPath(path, Paths::home()), false);
        c->set_tooltip_text(path);
        // Opened directly, without the menu's detour through the main queue, as there is no
        // popover to close first.
        static_cast<Gtk::Button*>(c)->signal_clicked().connect([this, path] { windows_.tabs.openProject(path, false); });
        cards_.append(*c);
    }
}

// Unwraps each card from the outside in, since the flow box puts every appended button into a
// FlowBoxChild of its own. A child that doesn't have this shape is passed over.
std::vector<std::string> EmptyProjects::cardTitles() const {
    std::vector<std::string> out;
    for (auto* child = cards_.get_first_child(); child; child = child->get_next_sibling()) {
        auto* flowChild = dynamic_cast<const Gtk::FlowBoxChild*>(child);
        auto* button = flowChild ? dynamic_cast<const Gtk::Button*>(flowChild->get_child()) : nullptr;
        auto* box = button ? dynamic_cast<const Gtk::Box*>(button->get_child()) : nullptr;
        if (!box) continue;
        // symbol, spacer, title, line
        auto* w = box->get_first_child();
        // Two steps lead from the symbol over the spacer to the title. If the card has fewer
        // children, w ends as null, the cast below gives null, and no title is added.
        for (int i = 0; w && i < 2; ++i) w = w->get_next_sibling();
        if (auto* title = dynamic_cast<const Gtk::Label*>(w)) out.push_back(title->get_text());
    }
    return out;
}

}  // namespace tarvish
