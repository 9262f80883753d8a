#pragma once
// AddMarketplaceView is the plugins window's third tab: the field for a marketplace's GitHub
// name or link (the model's `source`), the Add button (PluginsLook decides its label and whether
// it is usable; a click or Return calls addMarketplace()), and the marketplaces Claude Code
// already knows with their plugin counts. In a still picture the field is plain text. Main thread.
#include <gtkmm/box.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/entry.h>

#include <memory>
#include <vector>

#include "kit/views/Pill.hpp"
#include "plugins/PluginsModel.hpp"

namespace tarvish {

class AddMarketplaceView : public Gtk::Box {
public:
    AddMarketplaceView(std::shared_ptr<PluginsModel> model, bool still);
    ~AddMarketplaceView() override;
    // Shows the model's current values.
    void refresh();

    Gtk::Entry& field() { return field_; }
    Pill& addButton() { return add_; }
    // The texts of the known-marketplace rows, in order (tests).
    std::vector<std::string> marketRowTexts() const;

private:
    void showMarketplaces(const std::vector<PluginMarketplace>& list);

    std::weak_ptr<PluginsModel> model_;
    bool still_;
    Gtk::Box heading_{Gtk::Orientation::VERTICAL, 6};
    Gtk::Label title_, hint_;
    Gtk::Box entryRow_{Gtk::Orientation::HORIZONTAL, 10};
    Gtk::Box entryBlock_{Gtk::Orientation::VERTICAL, 6};
    Gtk::Label why_;
    Gtk::Box fieldBox_{Gtk::Orientation::HORIZONTAL, 0};
    Gtk::Entry field_;
    Gtk::Label stillText_;
    Pill add_;
    Gtk::Box known_{Gtk::Orientation::VERTICAL, 8};
    Gtk::Label caption_;
    std::vector<std::unique_ptr<Gtk::Box>> rows_;
    std::vector<PluginMarketplace> shown_;
    std::vector<sigc::connection> connections_;
};

}  // namespace tarvish
