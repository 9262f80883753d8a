/*
 * Builds the plugins window's content once and then keeps it in step with the model. Control runs
 * in a circle: a tab pill, the search field or a card changes the model, the model's changed
 * signals call refresh(), and refresh() reads the values again and updates the widgets. The bodies
 * of all the tabs stay in the tree and refresh() chooses which one is visible. CardGrid keeps its
 * cards by plugin id, so an update reuses widgets instead of rebuilding them.
 */
#include "plugins/views/PluginsView.hpp"

#include <algorithm>

#include "kit/views/KitSupport.hpp"
#include "plugins/PluginsLook.hpp"
#include "plugins/views/PluginsStyle.hpp"

namespace tarvish {

namespace {

constexpr int minWidth = 620;
constexpr int minHeight = 440;
constexpr int spinnerSize = 14;

void calmLook(Gtk::Label& label) {
    label.add_css_class("plugins-calm");
    label.set_halign(Gtk::Align::FILL);
    label.set_hexpand(true);
    label.set_justify(Gtk::Justification::CENTER);
    label.set_wrap(true);
}

}  // namespace

// Order comes from place_, which show() fills, not from the order in which cells are appended. The
// sort function captures this and reads place_ whenever the flow box sorts.
CardGrid::CardGrid(std::shared_ptr<PluginsModel> model) : model_(model) {
    set_selection_mode(Gtk::SelectionMode::NONE);
    set_homogeneous(true);
    set_column_spacing(PluginsLook::columnSpacing);
    set_row_spacing(14);
    set_min_children_per_line(1);
    // As many 250-wide columns as fit, with 14 between them: max(1, ⌊(width + 14) / 264⌋).
    set_max_children_per_line(32);
    set_valign(Gtk::Align::START);
    set_activate_on_single_click(false);
    set_sort_func([this](Gtk::FlowBoxChild* a, Gtk::FlowBoxChild* b) {
        auto at = [this](Gtk::FlowBoxChild* cell) -> size_t {
            auto* card = dynamic_cast<PluginCard*>(cell->get_child());
            auto found = card ? place_.find(card->id()) : place_.end();
            // A cell without a card or a known place sorts last.
            return found != place_.end() ? found->second : SIZE_MAX;
        };
        size_t x = at(a), y = at(b);
        return x < y ? -1 : x > y ? 1 : 0;
    });
}

// Makes the grid hold the first `limit` distinct plugins in list order. For ids a, b, a, c and a
// limit of 3 the places are a 0, b 1, c 2: the second a is skipped and does not count. Afterwards
// cells_ and place_ have the same ids. A limit of 0 empties the grid.
void CardGrid::show(const std::vector<PluginInfo>& plugins, size_t limit) {
    std::map<std::string, size_t> place;
    // Pointers into the caller's list, used only during this call.
    std::vector<const PluginInfo*> shown;
    for (const auto& p : plugins) {
        if (shown.size() >= limit) break;
        if (place.emplace(p.id(), shown.size()).second) shown.push_back(&p);  // one card per id
    }
    // Cells of plugins no longer shown leave; their cards go with them.
    for (auto it = cells_.begin(); it != cells_.end();) {
        if (place.count(it->first)) {
            ++it;
            continue;
        }
        // The flow box owns the managed cell, so removing it ends the cell's life; the map entry
        // with its raw pointers has to go at the same time.
        remove(*it->second.cell);
        it = cells_.erase(it);
    }
    // Compared before place_ is overwritten, as the old places are gone after the move.
    const bool reordered = place != place_;
    // Has to be in place before the appends below, because the flow box positions a new cell by
    // calling the sort function.
    place_ = std::move(place);
    for (const auto* p : shown) {
        std::string id = p->id();
        if (auto found = cells_.find(id); found != cells_.end()) {
            // An existing card is updated in place, so it keeps its widgets and any keyboard
            // focus.
            found->second.card->set(*p);
            continue;
        }
        auto* cell = Gtk::make_managed<Gtk::FlowBoxChild>();
        auto* card = Gtk::make_managed<PluginCard>(*p, model_.lock());
        // The card goes in before the cell is appended: the sort function reads the id from the
        // cell's child and would otherwise put the cell last.
        cell->set_child(*card);
        append(*cell);
        cells_[id] = {cell, card};
    }
    // New cells find their position on insertion, but existing ones stay put until told to sort
    // again, for example when a 0, b 1 becomes b 0, a 1. With unchanged places the sort is
    // skipped.
    if (reordered) invalidate_sort();
}

// Gives every card its own plugin back. The data is the same, but PluginCard::set() also reads the
// running command and the pending confirmation from the model.
void CardGrid::refresh() {
    for (auto& [id, c] : cells_) c.card->set(c.card->plugin());
}

// Null when the grid holds no card for that id.
PluginCard* CardGrid::card(const std::string& id) {
    auto found = cells_.find(id);
    return found != cells_.end() ? found->second.card : nullptr;
}

// The cards in display order, whether or not the grid itself is on screen. Places are unique, so
// the sort is settled by the number and does not come down to comparing pointers.
std::vector<PluginCard*> CardGrid::visibleCards() {
    std::vector<std::pair<size_t, PluginCard*>> placed;
    for (const auto& [id, c] : cells_) placed.emplace_back(place_.at(id), c.card);
    std::sort(placed.begin(), placed.end());
    std::vector<PluginCard*> out;
    for (const auto& [at, card] : placed) out.push_back(card);
    return out;
}

PluginsView::PluginsView(std::shared_ptr<PluginsModel> model, bool still)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 0),
      model_(model),
      still_(still),
      installed_(model),
      discover_(model),
      add_(model, still) {
    PluginsStyle::install();
    add_css_class("plugins");
    // A picture gets no minimum height, so it can be as short as its content.
    set_size_request(minWidth, still ? -1 : minHeight);

    title_.set_text("Claude Code Plugins");
    title_.add_css_class("plugins-title");
    title_.set_xalign(0);
    subtitle_.set_text("Extra skills and commands for Claude.");
    subtitle_.add_css_class("plugins-subtitle");
    subtitle_.set_xalign(0);
    titles_.append(title_);
    titles_.append(subtitle_);
    titles_.set_valign(Gtk::Align::CENTER);
    headerSpace_.set_hexpand(true);
    header_.add_css_class("plugins-header");
    header_.append(titles_);
    header_.append(headerSpace_);
    using Tab = PluginsModel::Tab;
    for (auto [pill, tab] : {std::pair{&installedPill_, Tab::installed}, std::pair{&discoverPill_, Tab::discover},
                             std::pair{&addPill_, Tab::add}}) {
        header_.append(*pill);
        // Only the model's tab changes here; refresh() then moves the selected look to the new
        // pill and swaps the body.
        pill->signal_clicked().connect([this, tab = tab] { model_->tab.set(tab); });
    }

    topDivider_.add_css_class("plugins-divider");
    statusDivider_.add_css_class("plugins-divider");

    // The body.
    calmLook(calm_);
    calmLook(discoverCalm_);
    body_.add_css_class("plugins-body");
    body_.set_valign(Gtk::Align::START);
    body_.append(calm_);
    body_.append(installed_);
    searchBox_.add_css_class("plugins-field");
    Kit::setSymbol(searchIcon_, "magnifyingglass");
    searchBox_.append(searchIcon_);
    if (still) {
        searchStill_.set_xalign(0);
        searchStill_.set_hexpand(true);
        searchBox_.append(searchStill_);
    } else {
        search_.set_has_frame(false);
        search_.set_placeholder_text("Search plugins");
        search_.set_hexpand(true);
        search_.set_valign(Gtk::Align::CENTER);
        // Typing goes to the model, and the refresh that follows finds the field already equal to
        // the query and leaves it alone.
        search_.signal_changed().connect([this] { model_->query.set(search_.get_text()); });
        Kit::setSymbol(clearIcon_, "xmark.circle.fill");
        clear_.set_child(clearIcon_);
        clear_.set_tooltip_text("Clear");
        clear_.set_focus_on_click(false);
        clear_.set_cursor("pointer");
        // Clears the query rather than the field; refresh() sees the two differ and empties the
        // field.
        clear_.signal_clicked().connect([this] { model_->query.set(""); });
        searchBox_.append(search_);
        searchBox_.append(clear_);
    }
    for (Gtk::Widget* w : std::initializer_list<Gtk::Widget*>{&searchIcon_, &clear_}) w->set_valign(Gtk::Align::CENTER);
    more_.add_css_class("plugins-more");
    more_.set_hexpand(true);
    discoverBox_.append(searchBox_);
    discoverBox_.append(discover_);
    discoverBox_.append(more_);
    discoverBox_.append(discoverCalm_);
    body_.append(discoverBox_);
    body_.append(add_);

    // The status line.
    spinner_.set_size_request(spinnerSize, spinnerSize);
    spinner_.set_valign(Gtk::Align::CENTER);
    note_.add_css_class("plugins-note");
    note_.set_xalign(0);
    note_.set_hexpand(true);
    note_.set_ellipsize(Pango::EllipsizeMode::END);
    status_.add_css_class("plugins-status");
    status_.append(spinner_);
    status_.append(note_);

    append(header_);
    append(topDivider_);
    // A picture has to show the whole body, so it goes in directly; a scroller would cut it to the
    // visible part.
    if (still) {
        append(body_);
    } else {
        // With no horizontal scrolling the body is held to the window's width, so the cards wrap
        // into fewer columns instead of running off the side.
        scroller_.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::ALWAYS);
        scroller_.set_vexpand(true);
        scroller_.set_child(body_);
        append(scroller_);
    }
    append(statusDivider_);
    append(status_);

    // One handler for all seven values: it ignores which one changed and redraws everything, so no
    // value needs an update path of its own.
    auto again = [this](const auto&) { refresh(); };
    connections_.push_back(model->snap.changed().connect(again));
    connections_.push_back(model->tab.changed().connect(again));
    connections_.push_back(model->query.changed().connect(again));
    connections_.push_back(model->working.changed().connect(again));
    connections_.push_back(model->note.changed().connect(again));
    connections_.push_back(model->noteIsError.changed().connect(again));
    connections_.push_back(model->confirmRemove.changed().connect(again));
    // The signals report changes only, so the starting values have to be drawn here.
    refresh();
}

PluginsView::~PluginsView() {
    // The handlers hold this. The model is shared and can outlive the view, and a later change
    // would then call refresh() on a destroyed object.
    for (auto& c : connections_) c.disconnect();
}

Pill& PluginsView::tabPill(PluginsModel::Tab tab) {
    switch (tab) {
        case PluginsModel::Tab::installed: return installedPill_;
        case PluginsModel::Tab::discover: return discoverPill_;
        case PluginsModel::Tab::add: return addPill_;
    }
    return installedPill_;
}

// Brings every part of the window in line with the model: tab pills, the body of the open tab, the
// cards and the status line. It can run at any time and as often as needed, since it sets states
// rather than toggling them.
void PluginsView::refresh() {
    using Tab = PluginsModel::Tab;
    using Kind = PluginsLook::Body::Kind;
    const auto& snap = model_->snap.get();
    const Tab tab = model_->tab.get();
    auto style = [tab](Tab t) { return t == tab ? PillStyle::selected() : PillStyle::quiet(); };
    installedPill_.set({PluginsLook::installedLabel(snap.installed.size()), std::nullopt, std::nullopt,
                        style(Tab::installed)});
    discoverPill_.set({"Discover", std::nullopt, std::nullopt, style(Tab::discover)});
    addPill_.set({"Add a marketplace", std::string("plus"), std::nullopt, style(Tab::add)});

    // The body has a single kind, so at most one of calm_, installed_, discoverBox_ and add_ is
    // visible.
    auto body = PluginsLook::body(snap, tab);
    calm_.set_visible(body.kind == Kind::calm);
    calm_.set_text(body.calm);
    installed_.set_visible(body.kind == Kind::grid);
    // Only the open tab's grid takes a new list. Another grid keeps its old cards until its tab is
    // opened, which triggers this refresh again.
    if (body.kind == Kind::grid) installed_.show(snap.installed);
    discoverBox_.set_visible(body.kind == Kind::discover);
    if (body.kind == Kind::discover) {
        const std::string& query = model_->query.get();
        if (still_) {
            searchStill_.set_text(query.empty() ? "Search plugins" : query);
            // Takes off the class of the other state first, so the label has one of the two
            // colours and not both.
            searchStill_.remove_css_class(query.empty() ? "still-text" : "still-empty");
            searchStill_.add_css_class(query.empty() ? "still-empty" : "still-text");
        } else if (std::string(search_.get_text()) != query) {
            search_.set_text(query);  // only when it differs, so typing keeps its cursor
        }
        clear_.set_visible(!still_ && !query.empty());
        auto found = model_->found();
        auto look = PluginsLook::discover(found.size(), query, still_, snap.moreAvailable);
        discover_.set_visible(look.cards > 0);
        // look.cards is the limit, so found can be longer than what is shown. At 0 the grid is
        // hidden above and emptied here.
        discover_.show(found, look.cards);
        more_.set_visible(look.more.has_value());
        more_.set_text(look.more.value_or(""));
        discoverCalm_.set_visible(look.calm.has_value());
        discoverCalm_.set_text(look.calm.value_or(""));
    }
    add_.set_visible(body.kind == Kind::add);
    // Covers the grid that was not given a list above, so its cards follow the running command and
    // confirmation too.
    installed_.refresh();
    discover_.refresh();

    auto status = PluginsLook::status(model_->note.get(), model_->working.get().has_value(), model_->noteIsError.get());
    statusDivider_.set_visible(status.shown);
    status_.set_visible(status.shown);
    spinner_.set_visible(status.spinner);
    // Stopped as well as hidden, so no animation is left running once the command is over.
    if (status.spinner) spinner_.start();
    else spinner_.stop();
    note_.set_text(model_->note.get());
    if (status.error) note_.add_css_class("error");
    else note_.remove_css_class("error");
}

}  // namespace tarvish
