/*
 * Builds one plugin's card and redraws it from the model. The constructor lays out the widgets and
 * connects the clicks once, then calls set(), which later calls repeat with fresh data. A click
 * changes no widget itself: it asks the model, and the card looks different after the next set().
 * The model is held weakly and locked at each use, so a card that outlives it still draws but its
 * controls do nothing.
 */
#include "plugins/views/PluginCard.hpp"

#include <gtk/gtk.h>

#include "kit/views/KitSupport.hpp"
#include "plugins/PluginsLook.hpp"

namespace tarvish {

namespace {

constexpr int cardMinWidth = PluginsLook::columnMin;
constexpr int cardMinHeight = 156;

// The property list is variadic and -1 ends it; without that the call would read on past the
// label.
void setAccessibleLabel(Gtk::Widget& widget, const std::string& label) {
    gtk_accessible_update_property(GTK_ACCESSIBLE(widget.gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, label.c_str(), -1);
}

// Ellipsizing lets a long title or byline shrink with the card instead of forcing the column
// wider.
void oneLine(Gtk::Label& label, const char* cssClass) {
    label.add_css_class(cssClass);
    label.set_xalign(0);
    label.set_single_line_mode(true);
    label.set_ellipsize(Pango::EllipsizeMode::END);
}

}  // namespace

PluginSwitch::PluginSwitch() {
    add_css_class("plugin-switch");
    set_focus_on_click(false);
    knob_.add_css_class("knob");
    // The knob stays left-aligned in both states; the style sheet moves it by its left margin once
    // the button has the class "on".
    knob_.set_halign(Gtk::Align::START);
    knob_.set_valign(Gtk::Align::CENTER);
    set_child(knob_);
    set_valign(Gtk::Align::START);
    set_halign(Gtk::Align::END);
}

void PluginSwitch::set(bool on, bool busy, bool usable) {
    // first_ makes the first call write the tooltip and accessible label even when nothing
    // differs: a new switch has on_ false, so set(false, ...) alone would leave it without the
    // word "Off".
    if (first_ || on != on_) {
        on_ = on;
        if (on) add_css_class("on");
        else remove_css_class("on");
        const char* word = on ? "On" : "Off";
        set_tooltip_text(word);
        setAccessibleLabel(*this, word);
    }
    first_ = false;
    if (busy) add_css_class("busy");
    else remove_css_class("busy");
    // Not set_sensitive: a disabled button would be drawn dimmed; only `busy` dims the switch.
    set_can_target(usable);
    // Untargetable stops the pointer but not keyboard activation, which is why the card's click
    // handler checks the model's working value as well.
    set_cursor(usable ? "pointer" : "default");
}

SmallPill::SmallPill(const std::string& label, Look look) {
    add_css_class("small-pill");
    if (look == Look::primary) add_css_class("primary");
    if (look == Look::danger) add_css_class("danger");
    set_label(label);
    setAccessibleLabel(*this, label);
    set_focus_on_click(false);
    set_valign(Gtk::Align::CENTER);
    set_hexpand(false);
    setUsable(true);
}

void SmallPill::setUsable(bool usable) { Kit::setEnabled(*this, usable); }

// id_ is taken here and set() leaves it alone, so later calls have to pass a plugin with the same
// id.
PluginCard::PluginCard(const PluginInfo& plugin, std::shared_ptr<PluginsModel> model)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 10), id_(plugin.id()), model_(model) {
    add_css_class("plugin-card");
    set_size_request(cardMinWidth, cardMinHeight);
    set_valign(Gtk::Align::START);
    set_hexpand(true);

    tile_.add_css_class("plugin-tile");
    tile_.set_valign(Gtk::Align::START);
    tile_.set_halign(Gtk::Align::START);
    tile_.set_hexpand(false);
    tile_.set_size_request(34, 34);
    letter_.set_halign(Gtk::Align::CENTER);
    letter_.set_valign(Gtk::Align::CENTER);
    letter_.set_size_request(34, 34);
    tile_.append(letter_);
    oneLine(title_, "plugin-title");
    oneLine(byline_, "plugin-byline");
    titles_.append(title_);
    titles_.append(byline_);
    titles_.set_hexpand(true);
    spacer_.set_size_request(4, -1);
    top_.append(tile_);
    top_.append(titles_);
    top_.append(spacer_);
    top_.append(switch_);

    description_.add_css_class("plugin-description");
    description_.set_xalign(0);
    description_.set_wrap(true);
    description_.set_wrap_mode(Pango::WrapMode::WORD_CHAR);
    description_.set_ellipsize(Pango::EllipsizeMode::END);
    // A width of one character keeps the text's length out of the card's natural width; hexpand
    // then gives the label the room there is, and it wraps within that.
    description_.set_width_chars(1);
    description_.set_max_width_chars(1);
    description_.set_hexpand(true);
    counts_.add_css_class("plugin-counts");
    counts_.set_xalign(0);
    counts_.set_wrap(true);
    // The line limit takes effect because the label both wraps and ellipsizes.
    counts_.set_lines(2);
    counts_.set_ellipsize(Pango::EllipsizeMode::END);
    counts_.set_width_chars(1);
    counts_.set_max_width_chars(1);
    counts_.set_hexpand(true);

    marketTag_.add_css_class("plugin-tag");
    projectTag_.add_css_class("plugin-tag");
    projectTag_.set_text("one project");
    // Takes the free width of the row, which pushes "Working…" and the buttons to the right edge.
    tagSpacer_.set_hexpand(true);
    tagSpacer_.set_size_request(4, -1);
    working_.add_css_class("plugin-working");
    working_.set_text("Working\u2026");
    tags_.append(marketTag_);
    tags_.append(projectTag_);
    tags_.append(tagSpacer_);
    tags_.append(working_);
    tags_.append(install_);
    tags_.append(keep_);
    tags_.append(confirm_);
    tags_.append(remove_);

    append(top_);
    append(description_);
    append(counts_);
    append(tags_);

    // Each control calls the model with the plugin as this card shows it now.
    switch_.signal_clicked().connect([this] {
        // Asks for the opposite of the state last given to set().
        if (auto m = model_.lock(); m && !m->working.get()) m->setEnabled(plugin_, !plugin_.enabled);
    });
    install_.signal_clicked().connect([this] {
        if (auto m = model_.lock()) m->install(plugin_);
    });
    remove_.signal_clicked().connect([this] {
        // The model holds one id to confirm, so asking on a second card withdraws the question on
        // the first.
        if (auto m = model_.lock(); m && !m->working.get()) m->confirmRemove.set(id_);
    });
    keep_.signal_clicked().connect([this] {
        if (auto m = model_.lock()) m->confirmRemove.set(std::nullopt);
    });
    confirm_.signal_clicked().connect([this] {
        if (auto m = model_.lock()) m->remove(plugin_);
    });
    set(plugin);
}

// Everything shown is worked out anew from the plugin and the model's two values.
// CardGrid::refresh() passes the card's own plugin(), so the first assignment can be a
// self-assignment.
void PluginCard::set(const PluginInfo& plugin) {
    plugin_ = plugin;
    auto model = model_.lock();
    std::optional<std::string> working, confirm;
    if (model) {
        working = model->working.get();
        confirm = model->confirmRemove.get();
    }

    size_t tint = PluginsLook::tileIndex(plugin.title);
    if (tint != tint_) {
        // 99 means no tint yet, so the first call removes nothing. A title change that moves the
        // index from 3 to 5 removes "tint-3" and adds "tint-5"; leaving the old class would make
        // two background rules compete.
        if (tint_ < 8) tile_.remove_css_class("tint-" + std::to_string(tint_));
        tile_.add_css_class("tint-" + std::to_string(tint));
        tint_ = tint;
    }
    letter_.set_text(PluginsLook::tile(plugin.title).letter);
    title_.set_text(plugin.title);
    byline_.set_text(PluginsLook::byline(plugin));
    byline_.set_visible(!byline_.get_text().empty());

    // Busy concerns this card alone, while usable depends on there being no command at all. With
    // "a" working, card "b" gets busy false and usable false: drawn at full strength but not
    // clickable.
    const bool busy = working && *working == id_;
    switch_.set_visible(PluginsLook::hasSwitch(plugin));
    switch_.set(plugin.enabled, busy, !working.has_value());

    description_.set_text(PluginsLook::description(plugin));
    description_.set_lines(PluginsLook::descriptionLines(plugin));
    description_.set_opacity(PluginsLook::descriptionOpacity(plugin));
    auto counts = PluginsLook::countsLine(plugin);
    counts_.set_visible(counts.has_value());
    counts_.set_text(counts.value_or(""));

    marketTag_.set_text(plugin.marketplace);
    marketTag_.set_visible(!plugin.marketplace.empty());
    projectTag_.set_visible(PluginsLook::projectTag(plugin));

    using Kind = PluginsLook::Footer::Kind;
    auto footer = PluginsLook::footer(plugin, working, confirm);
    // The footer has one kind, so at most one of these groups is visible; Keep and the confirming
    // Remove share theirs.
    working_.set_visible(footer.kind == Kind::working);
    install_.set_visible(footer.kind == Kind::install);
    keep_.set_visible(footer.kind == Kind::keepRemove);
    confirm_.set_visible(footer.kind == Kind::keepRemove);
    remove_.set_visible(footer.kind == Kind::remove);
    install_.setUsable(footer.enabled);
    confirm_.setUsable(footer.enabled);
    remove_.setUsable(footer.enabled);
    // Keep stays usable whatever footer.enabled says, so a confirmation can be dropped at any
    // moment.
    keep_.setUsable(true);
}

}  // namespace tarvish
