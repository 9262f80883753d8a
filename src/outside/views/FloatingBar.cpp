#include "outside/views/FloatingBar.hpp"

#include <gdkmm/display.h>
#include <gdkmm/monitor.h>
#include <gtkmm/box.h>
#include <gtkmm/label.h>
#include <gtkmm/separator.h>

#include <map>

#include "kit/Palette.hpp"
#include "kit/views/BarStyle.hpp"
#include "bar/views/BarView.hpp"
#include "bar/views/OverlayCard.hpp"
#include "bar/BarFeed.hpp"
#include "bar/CardSource.hpp"
#include "outside/OutsideHost.hpp"
#include "kit/views/Pill.hpp"
#include "outside/views/OwnedWindow.hpp"
#include "platform/views/SizeWatch.hpp"
#include "platform/views/StyleSheet.hpp"
#include "sessions/SessionUI.hpp"

namespace tarvish::FloatingBar {

namespace {

constexpr int startWidth = 560, startHeight = 180;
constexpr int leastWidth = 420, leastHeight = 80;
constexpr int narrowWidth = 700;

// The shown bar windows by session id.
std::map<std::string, Gtk::Window*>& shown() {
    static std::map<std::string, Gtk::Window*> windows;
    return windows;
}

void installStyle() {
    StyleSheet::install("floating bar", [] {
        return std::string(".floating-bar, .floating-bar-content { background: ") + Palette::charcoal + "; }\n"
                        ".floating-bar .divider-line { background: " + Palette::divider + "; min-height: 1px; }\n"
                        ".floating-bar .arrange-tip { color: " + Palette::text + "; font-size: 14pt; font-weight: 500; }\n";
    }, {true});
}

class Window : public SplitBarController::Window {
public:
    explicit Window(const std::shared_ptr<SplitBarController>& controller) : controller_(controller) {
        BarStyle::install();
        installStyle();
        auto host = controller->host();
        auto ui = controller->ui();
        column_.set_valign(Gtk::Align::FILL);
        column_.set_vexpand(true);

        // The tip, centred, over a flexible space; the card and the bar at the bottom.
        tip_.set_spacing(14);
        tip_.set_margin(20);
        tip_.set_halign(Gtk::Align::CENTER);
        tip_.set_valign(Gtk::Align::CENTER);
        tip_.set_vexpand(true);
        tipText_.set_text(SplitBarController::tipText);
        tipText_.set_wrap(true);
        tipText_.set_justify(Gtk::Justification::CENTER);
        tipText_.add_css_class("arrange-tip");
        tip_.append(tipText_);
        done_.set(Pill::Fields{"Done", std::nullopt, std::nullopt, PillStyle::quiet(), std::nullopt});
        done_.set_halign(Gtk::Align::CENTER);
        std::weak_ptr<SplitBarController> weak = controller;
        done_.signal_clicked().connect([weak] {
            if (auto c = weak.lock()) c->finish();
        });
        tip_.append(done_);
        space_.set_vexpand(true);
        column_.append(space_);
        column_.append(tip_);
        if (host && ui) {
            card_ = Gtk::make_managed<OverlayCard>(host->card(ui));
            column_.append(*card_);
            line_.add_css_class("divider-line");
            column_.append(line_);
            showBar(startWidth < narrowWidth);
            // The bar stacks its items only while the window is narrower than 700.
            sizeWatch_ = std::make_unique<SizeWatch>(column_, [this](int width, int) { showBar(width < narrowWidth); });
        }
        stage_ = controller->stage.subscribe([this](const SplitBarController::Stage& stage) {
            const bool tip = stage == SplitBarController::Stage::tip;
            tip_.set_visible(tip);
            space_.set_visible(!tip);
        });
        window_ = std::make_unique<OwnedWindow>(controller->title(), "floating-bar", column_,
                                                ui ? ui->sessionId : std::string(), [weak] {
                                                    if (auto c = weak.lock()) c->windowClosedByUser();
                                                });
        window_->window().set_default_size(startWidth, startHeight);
        window_->window().set_size_request(leastWidth, leastHeight);
        window_->window().present();
        if (ui) {
            sessionId_ = ui->sessionId;
            shown()[sessionId_] = &window_->window();
        }
    }
    ~Window() override {
        sizeWatch_.reset();
        close();
    }

    std::optional<std::pair<int, int>> monitorArea() const override {
        if (!window_) return std::nullopt;
        auto surface = window_->window().get_surface();
        auto display = Gdk::Display::get_default();
        if (!surface || !display || !window_->window().get_mapped()) return std::nullopt;
        auto monitor = display->get_monitor_at_surface(surface);
        if (!monitor) return std::nullopt;
        Gdk::Rectangle area;
        monitor->get_geometry(area);
        return std::pair{area.get_width(), area.get_height()};
    }

    void close() override {
        stage_.disconnect();
        if (auto it = shown().find(sessionId_); it != shown().end() && window_ && it->second == &window_->window())
            shown().erase(it);
        if (window_) window_->close();
    }

private:
    void showBar(bool stacked) {
        auto controller = controller_.lock();
        if (!controller || (bar_ && stacked == stacked_)) return;
        auto host = controller->host();
        auto ui = controller->ui();
        if (!host || !ui) return;
        if (bar_) column_.remove(*bar_);
        stacked_ = stacked;
        bar_ = Gtk::make_managed<BarView>(host->barFeed(ui, stacked));
        column_.append(*bar_);
    }

    std::weak_ptr<SplitBarController> controller_;
    Gtk::Box column_{Gtk::Orientation::VERTICAL, 0};
    Gtk::Box space_;
    Gtk::Box tip_{Gtk::Orientation::VERTICAL};
    Gtk::Label tipText_;
    Pill done_;
    Gtk::Separator line_;
    OverlayCard* card_ = nullptr;
    BarView* bar_ = nullptr;
    bool stacked_ = false;
    std::unique_ptr<SizeWatch> sizeWatch_;
    sigc::connection stage_;
    std::string sessionId_;
    std::unique_ptr<OwnedWindow> window_;
};

}  // namespace

std::unique_ptr<SplitBarController::Window> make(const std::shared_ptr<SplitBarController>& controller) {
    return std::make_unique<Window>(controller);
}

void install() { SplitBarController::makeWindow = &make; }

Gtk::Window* windowOf(const std::string& sessionId) {
    auto it = shown().find(sessionId);
    return it == shown().end() ? nullptr : it->second;
}

}  // namespace tarvish::FloatingBar
