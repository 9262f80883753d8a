#include "outside/views/ChooserWindow.hpp"

#include <gtkmm/box.h>
#include <gtkmm/label.h>

#include "kit/Palette.hpp"
#include "kit/views/BarStyle.hpp"
#include "kit/views/Pill.hpp"
#include "kit/views/ShownWidgets.hpp"
#include "outside/Chooser.hpp"
#include "outside/views/OwnedWindow.hpp"
#include "platform/views/StyleSheet.hpp"

namespace tarvish::ChooserWindow {

namespace {

constexpr int width = 460, height = 150;

void installStyle() {
    StyleSheet::install("chooser", [] {
        return std::string(".chooser, .chooser-content { background: ") + Palette::charcoal + "; }\n"
                        ".chooser .chooser-question { color: " + Palette::text + "; font-size: 15pt; font-weight: 600; }\n";
    }, {true});
}

class Window : public Chooser::Window {
public:
    explicit Window(Chooser::Actions actions) : actions_(std::move(actions)) {
        BarStyle::install();
        installStyle();
        column_.set_margin(24);
        column_.set_halign(Gtk::Align::CENTER);
        column_.set_valign(Gtk::Align::CENTER);
        question_.set_text("How do you want Tarvish?");
        question_.add_css_class("chooser-question");
        column_.append(question_);
        split_.set(Pill::Fields{"Split screen", std::nullopt, std::nullopt, PillStyle::quiet(), std::nullopt});
        move_.set(Pill::Fields{"Move into Tarvish", std::nullopt, std::nullopt, PillStyle::primary(), std::nullopt});
        split_.signal_clicked().connect([this] { choose("split"); });
        move_.signal_clicked().connect([this] { choose("app"); });
        row_.set_halign(Gtk::Align::CENTER);
        row_.append(split_);
        row_.append(move_);
        column_.append(row_);
        Gtk::Window& window = window_.window();
        window.set_default_size(width, height);
        window.set_resizable(false);
        window.present();
    }

    void close() override { window_.close(); }

private:
    // The answer closes (and deletes) this window: the action is called from a copy.
    void choose(const std::string& answer) {
        auto act = actions_.choose;
        if (act) act(answer);
    }

    Chooser::Actions actions_;
    Gtk::Box column_{Gtk::Orientation::VERTICAL, 16};
    Gtk::Label question_;
    Gtk::Box row_{Gtk::Orientation::HORIZONTAL, 10};
    Pill split_;
    Pill move_;
    OwnedWindow window_{"Tarvish", "chooser", column_, ShownWidgets::everySession, [this] {
                            if (actions_.closed) actions_.closed();
                        }};
};

}  // namespace

void install() {
    Chooser::showWindow = [](Chooser::Actions actions) -> std::unique_ptr<Chooser::Window> {
        return std::make_unique<Window>(std::move(actions));
    };
}

}  // namespace tarvish::ChooserWindow
