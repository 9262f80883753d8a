#pragma once
// PluginCard draws one plugin of the Installed or Discover grid: its letter tile, title, byline,
// description, counts line, marketplace tag and its controls (the on/off switch, Install,
// Remove with its Keep/Remove confirmation, or "Working…"). What it shows comes from
// PluginsLook; every control only calls the model. The grid keeps one card per plugin id and
// updates it in place (set), so a reload never rebuilds it. The small views it is made of live
// here: PluginSwitch (a button drawn with CSS, not Gtk::Switch, which would flip itself on
// click) and SmallPill. Main thread.
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>

#include <memory>

#include "plugins/PluginFiles.hpp"
#include "plugins/PluginsModel.hpp"

namespace tarvish {

// The on/off switch: shows `on`, and a click only calls the given action.
class PluginSwitch : public Gtk::Button {
public:
    PluginSwitch();
    void set(bool on, bool busy, bool usable);
    bool on() const { return on_; }

private:
    Gtk::Box knob_;
    bool on_ = false;
    bool first_ = true;
};

// A footer button: primary (light), danger (reddish) or plain.
class SmallPill : public Gtk::Button {
public:
    enum class Look { plain, primary, danger };
    SmallPill(const std::string& label, Look look);
    void setUsable(bool usable);
};

class PluginCard : public Gtk::Box {
public:
    PluginCard(const PluginInfo& plugin, std::shared_ptr<PluginsModel> model);
    // Shows the plugin and the model's current command and confirmation.
    void set(const PluginInfo& plugin);
    const PluginInfo& plugin() const { return plugin_; }
    const std::string& id() const { return id_; }

    // The controls, for tests that click them.
    PluginSwitch& toggle() { return switch_; }
    SmallPill& installButton() { return install_; }
    SmallPill& removeButton() { return remove_; }
    SmallPill& keepButton() { return keep_; }
    SmallPill& confirmButton() { return confirm_; }

private:
    PluginInfo plugin_;
    std::string id_;
    std::weak_ptr<PluginsModel> model_;
    size_t tint_ = 99;

    Gtk::Box top_{Gtk::Orientation::HORIZONTAL, 11};
    Gtk::Box tile_;
    Gtk::Label letter_;
    Gtk::Box titles_{Gtk::Orientation::VERTICAL, 2};
    Gtk::Label title_, byline_;
    Gtk::Box spacer_;
    PluginSwitch switch_;
    Gtk::Label description_, counts_;
    Gtk::Box tags_{Gtk::Orientation::HORIZONTAL, 6};
    Gtk::Label marketTag_, projectTag_;
    Gtk::Box tagSpacer_;
    Gtk::Label working_;
    SmallPill install_{"Install", SmallPill::Look::primary};
    SmallPill keep_{"Keep", SmallPill::Look::plain};
    SmallPill confirm_{"Remove", SmallPill::Look::danger};
    SmallPill remove_{"Remove", SmallPill::Look::plain};
};

}  // namespace tarvish
