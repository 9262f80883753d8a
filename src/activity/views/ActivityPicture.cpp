#include "activity/views/ActivityPicture.hpp"

#include <gtkmm/box.h>

#include <iostream>
#include <memory>

#include "activity/ActivityExplain.hpp"
#include "activity/ActivityLook.hpp"
#include "activity/views/ActivityPanelView.hpp"
#include "app/AppState.hpp"
#include "bar/views/BarStyle.hpp"
#include "bar/views/Pill.hpp"
#include "checks/views/PictureRenderer.hpp"
#include "platform/views/StyleSheet.hpp"

namespace tarvish::ActivityPicture {

namespace {

constexpr const char* ground = "#141414";
constexpr int pillGap = 10;

// The picture's own store, kept for the process: the panel follows it while it is drawn.
ActivityExplain& pictureStore() {
    static ActivityExplain store([](const std::string&, const std::string&, const std::optional<std::string>&) {
        return ActivityExplain::Ran{"", true};
    });
    return store;
}

}  // namespace

Gtk::Widget* view(bool explained) {
    BarStyle::install();
    StyleSheet::install("activity-picture", [] { return std::string(".activity-picture { background-color: ") + ground +
                                                      "; }\n"; });
    ActivityExplain& explain = pictureStore();
    if (explained) {
        explain.setState("p:1", ActivityExplain::State::answer(sampleAnswer, true));
        explain.open.set(std::string("p:1"));
    } else {
        explain.open.set(std::nullopt);
    }
    const ActivitySnapshot& sample = ActivitySnapshot::sample();
    auto* column = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, pillGap);
    column->add_css_class("activity-picture");
    column->set_margin(0);
    auto* inner = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, pillGap);
    inner->set_margin(padding);
    auto* panel = Gtk::make_managed<ActivityPanelView>(sample, true, false, ActivityActions{}, explain);
    panel->set_size_request(panelWidth, -1);
    inner->append(*panel);
    auto* pills = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, pillGap);
    pills->set_halign(Gtk::Align::END);
    Pill::Fields run;
    run.label = "Run tests";
    run.icon = "play";
    pills->append(*Gtk::make_managed<Pill>(run));
    Pill::Fields activity;
    activity.label = ActivityLook::pillLabel(sample.counts);
    activity.dot = ActivityLook::pillDot(sample.counts);
    activity.style = PillStyle::quiet();
    activity.help = ActivityLook::pillHelp;
    pills->append(*Gtk::make_managed<Pill>(activity));
    inner->append(*pills);
    column->append(*inner);
    return column;
}

ModeResult render(const ModeCall& call) {
    // Like every picture of the renderer: "wrote <path>" once written, nothing otherwise.
    if (!Gdk::Display::get_default()) return std::monostate{};
    AppState::picture = true;
    const std::string path = *call.after();
    const bool explained = call.after(2) == std::string("explain");
    if (PictureRenderer::renderFitted(view(explained), panelWidth + 2 * padding, path))
        std::cout << "wrote " << path << std::endl;
    return std::monostate{};
}

}  // namespace tarvish::ActivityPicture
