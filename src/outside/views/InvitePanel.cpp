#include "outside/views/InvitePanel.hpp"

#include <gtkmm/eventcontrollerkey.h>
#include <gtkmm/window.h>

#include "kit/views/ShownWidgets.hpp"
#include "outside/MoveInvite.hpp"
#include "outside/views/MoveInviteView.hpp"
#include "outside/views/MoveTiles.hpp"

namespace tarvish::InvitePanel {

namespace {

constexpr const char* panelTitle = "Move this chat into Tarvish";

class Panel : public MoveInvite::Panel {
public:
    Panel(const std::string& sessionId, MoveInvite::Size size, std::shared_ptr<MoveInviteModel> model,
          MoveInvite::Actions actions)
        : actions_(std::move(actions)) {
        MoveTiles::installStyle();
        root_ = Gtk::make_managed<MoveModalRoot>(std::move(model), actions_, std::nullopt, std::nullopt, false);
        window_.set_title(panelTitle);
        window_.set_decorated(false);
        window_.add_css_class("move-invite-panel");
        window_.set_default_size(size.width, size.height);
        window_.set_child(*root_);
        ShownWidgets::add(sessionId, *root_);

        auto keys = Gtk::EventControllerKey::create();
        keys->signal_key_pressed().connect(
            [this](guint key, guint, Gdk::ModifierType) {
                if (key == GDK_KEY_Escape) return run(actions_.close);
                if (key == GDK_KEY_Return || key == GDK_KEY_KP_Enter) return run(actions_.launch);
                return false;
            },
            false);
        window_.add_controller(keys);
        window_.signal_close_request().connect(
            [this] {
                run(actions_.close);
                return true;  // the invite's answer closes the window
            },
            false);
        window_.present();
    }
    ~Panel() override { close(); }

    void close() override {
        if (closed_) return;
        closed_ = true;
        ShownWidgets::remove(*root_);
        window_.set_visible(false);
        window_.destroy();
    }

private:
    // The action closes (and may delete) this panel: it is called from a copy.
    static bool run(const std::function<void()>& action) {
        auto act = action;
        if (act) act();
        return true;
    }

    MoveInvite::Actions actions_;
    Gtk::Window window_;
    MoveModalRoot* root_ = nullptr;
    bool closed_ = false;
};

}  // namespace

void install() {
    MoveInvite::showPanel = [](const std::string& sessionId, MoveInvite::Size size, std::shared_ptr<MoveInviteModel> model,
                               MoveInvite::Actions actions) -> std::unique_ptr<MoveInvite::Panel> {
        return std::make_unique<Panel>(sessionId, size, std::move(model), std::move(actions));
    };
}

}  // namespace tarvish::InvitePanel
