#pragma once
// PluginsView is the content of the Claude Code plugins window: the header with the title and
// the three tab pills, the body of the open tab (the Installed grid, the Discover search and
// grid, or the add-a-marketplace view, else a calm message), and the status line. It follows the
// model and keeps no state of its own; it writes back only the tab and the search text.
//
// The grids are Gtk::FlowBoxes of cards that are kept by plugin id and updated in place: a
// reload, a search keystroke or a command never rebuilds a grid or takes the focus from the
// search field. Discover makes cards for the first sixty plugins found and says how many more
// there are; with `still` (pictures) there is no scroll view, the fields are plain text and
// Discover shows at most nine cards. Main thread.
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/flowbox.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/spinner.h>
#include <gtkmm/entry.h>

#include <map>
#include <memory>

#include "kit/views/Pill.hpp"
#include "plugins/PluginsModel.hpp"
#include "plugins/views/AddMarketplaceView.hpp"
#include "plugins/views/PluginCard.hpp"

namespace tarvish {

// A grid of cards kept by plugin id. Each card sits in a cell of its own for as long as its
// plugin is shown: a reload or a search reorders the cells (the grid's sort) and adds or takes
// away only the cells of plugins that come or go, so a card never moves between cells.
class CardGrid : public Gtk::FlowBox {
public:
    explicit CardGrid(std::shared_ptr<PluginsModel> model);
    // Shows the first `limit` of these plugins, in this order; only those have cards.
    void show(const std::vector<PluginInfo>& plugins, size_t limit = SIZE_MAX);
    // Redraws every card from the model (a command started or ended, a confirmation).
    void refresh();
    PluginCard* card(const std::string& id);
    std::vector<PluginCard*> visibleCards();

private:
    struct Cell {
        Gtk::FlowBoxChild* cell;  // owned by the grid
        PluginCard* card;         // owned by its cell
    };
    std::weak_ptr<PluginsModel> model_;
    std::map<std::string, Cell> cells_;
    std::map<std::string, size_t> place_;  // shown ids → place
};

class PluginsView : public Gtk::Box {
public:
    PluginsView(std::shared_ptr<PluginsModel> model, bool still);
    ~PluginsView() override;

    // The parts tests reach.
    Pill& tabPill(PluginsModel::Tab tab);
    Gtk::Entry& searchField() { return search_; }
    Gtk::Button& clearButton() { return clear_; }
    CardGrid& installedGrid() { return installed_; }
    CardGrid& discoverGrid() { return discover_; }
    AddMarketplaceView& addView() { return add_; }
    Gtk::Label& calmLabel() { return calm_; }
    Gtk::Label& noteLabel() { return note_; }
    Gtk::ScrolledWindow& scroller() { return scroller_; }

private:
    void refresh();

    std::shared_ptr<PluginsModel> model_;
    bool still_;
    std::vector<sigc::connection> connections_;

    Gtk::Box header_{Gtk::Orientation::HORIZONTAL, 8};
    Gtk::Box titles_{Gtk::Orientation::VERTICAL, 3};
    Gtk::Label title_, subtitle_;
    Gtk::Box headerSpace_;
    Pill installedPill_, discoverPill_, addPill_;
    Gtk::Box topDivider_, statusDivider_;
    Gtk::ScrolledWindow scroller_;
    Gtk::Box body_{Gtk::Orientation::VERTICAL, 0};
    Gtk::Label calm_;
    CardGrid installed_;
    Gtk::Box discoverBox_{Gtk::Orientation::VERTICAL, 16};
    Gtk::Box searchBox_{Gtk::Orientation::HORIZONTAL, 8};
    Gtk::Image searchIcon_;
    Gtk::Entry search_;
    Gtk::Label searchStill_;
    Gtk::Button clear_;
    Gtk::Image clearIcon_;
    CardGrid discover_;
    Gtk::Label more_, discoverCalm_;
    AddMarketplaceView add_;
    Gtk::Box status_{Gtk::Orientation::HORIZONTAL, 8};
    Gtk::Spinner spinner_;
    Gtk::Label note_;
};

}  // namespace tarvish
