#include "plugins/views/AddMarketplaceView.hpp"

#include "kit/views/KitSupport.hpp"
#include "platform/Text.hpp"
#include "plugins/PluginsLook.hpp"

namespace tarvish {

namespace {
// The narrowest window body (620 less its padding): never wider than the 620 the view may take.
constexpr int rowWidth = 572;
constexpr const char* placeholder = "owner/repo";
}  // namespace

AddMarketplaceView::AddMarketplaceView(std::shared_ptr<PluginsModel> model, bool still)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 18), model_(model), still_(still) {
    set_halign(Gtk::Align::START);
    set_size_request(rowWidth, -1);

    title_.set_text("Add a marketplace");
    title_.add_css_class("plugins-add-title");
    title_.set_xalign(0);
    hint_.set_text("A marketplace is a list of plugins someone shares. Type its GitHub name, a link or its folder.");
    hint_.add_css_class("plugins-add-hint");
    hint_.set_xalign(0);
    hint_.set_wrap(true);
    heading_.append(title_);
    heading_.append(hint_);

    fieldBox_.add_css_class("plugins-field");
    fieldBox_.set_hexpand(true);
    if (still) {
        stillText_.set_xalign(0);
        stillText_.set_hexpand(true);
        stillText_.add_css_class("still-empty");
        fieldBox_.append(stillText_);
    } else {
        field_.set_has_frame(false);
        field_.set_placeholder_text(placeholder);
        field_.set_hexpand(true);
        field_.set_valign(Gtk::Align::CENTER);
        fieldBox_.append(field_);
        field_.signal_changed().connect([this] {
            if (auto m = model_.lock()) m->source.set(field_.get_text());
        });
        // The tab is there to type a source: the field takes the keyboard when it shows.
        signal_map().connect([this] { field_.grab_focus(); });
        // Return asks the model even while the button is disabled: the model checks the text.
        field_.signal_activate().connect([this] {
            if (auto m = model_.lock()) m->addMarketplace();
        });
    }
    add_.signal_clicked().connect([this] {
        if (auto m = model_.lock()) m->addMarketplace();
    });
    entryRow_.append(fieldBox_);
    entryRow_.append(add_);
    // Under the field while what is typed cannot be added: why the button is grey.
    why_.add_css_class("plugins-add-why");
    why_.set_xalign(0);
    why_.set_wrap(true);
    why_.set_text(PluginsModel::badSourceNote);
    why_.set_visible(false);
    entryBlock_.append(entryRow_);
    entryBlock_.append(why_);

    caption_.set_text("Your marketplaces");
    caption_.add_css_class("plugins-caption");
    caption_.set_xalign(0);
    known_.append(caption_);

    append(heading_);
    append(entryBlock_);
    append(known_);

    auto again = [this](const auto&) { refresh(); };
    connections_.push_back(model->source.changed().connect(again));
    connections_.push_back(model->working.changed().connect(again));
    connections_.push_back(model->snap.changed().connect(again));
    refresh();
}

AddMarketplaceView::~AddMarketplaceView() {
    for (auto& c : connections_) c.disconnect();
}

void AddMarketplaceView::refresh() {
    auto model = model_.lock();
    if (!model) return;
    const std::string& source = model->source.get();
    if (still_) {
        stillText_.set_text(source.empty() ? placeholder : source);
    } else if (std::string(field_.get_text()) != source) {
        field_.set_text(source);
    }
    auto look = PluginsLook::addButton(source, model->working.get());
    add_.set({look.label, std::nullopt, std::nullopt, PillStyle::primary(), std::nullopt, false, look.enabled});
    why_.set_visible(!still_ && !Text::trim(source).empty() && !PluginsModel::validSource(source));
    showMarketplaces(model->snap.get().marketplaces);
}

std::vector<std::string> AddMarketplaceView::marketRowTexts() const {
    std::vector<std::string> out;
    if (!known_.get_visible()) return out;
    for (const auto& row : rows_)
        for (auto* child = row->get_first_child(); child; child = child->get_next_sibling())
            if (auto* label = dynamic_cast<const Gtk::Label*>(child)) out.push_back(label->get_text());
    return out;
}

void AddMarketplaceView::showMarketplaces(const std::vector<PluginMarketplace>& list) {
    known_.set_visible(!list.empty());
    if (list == shown_ && !rows_.empty()) return;
    shown_ = list;
    for (auto& row : rows_) known_.remove(*row);
    rows_.clear();
    for (const auto& m : list) {
        auto row = std::make_unique<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 10);
        row->add_css_class("plugins-market");
        auto* icon = Gtk::make_managed<Gtk::Image>();
        Kit::setSymbol(*icon, "square.grid.2x2");
        auto* name = Gtk::make_managed<Gtk::Label>(m.name);
        name->add_css_class("plugins-market-name");
        auto* source = Gtk::make_managed<Gtk::Label>(m.source);
        source->add_css_class("plugins-market-source");
        source->set_ellipsize(Pango::EllipsizeMode::END);
        source->set_single_line_mode(true);
        source->set_xalign(0);
        source->set_hexpand(true);
        auto* count = Gtk::make_managed<Gtk::Label>(PluginsLook::pluginCount(m.count));
        count->add_css_class("plugins-market-count");
        for (Gtk::Widget* w : std::initializer_list<Gtk::Widget*>{icon, name, source, count}) {
            w->set_valign(Gtk::Align::CENTER);
            row->append(*w);
        }
        known_.append(*row);
        rows_.push_back(std::move(row));
    }
}

}  // namespace tarvish
