#include "activity/views/ActivityPicture.hpp"

#include <gtkmm/box.h>

#include <iostream>
#include <memory>

#include "activity/ActivityExplain.hpp"
#include "activity/ActivityLook.hpp"
#include "activity/views/ActivityPanelView.hpp"
#include "kit/Palette.hpp"
#include "kit/views/BarStyle.hpp"
#include "kit/views/Pill.hpp"
#include "platform/ProcessMode.hpp"
#include "platform/views/PictureRenderer.hpp"
#include "platform/views/StyleSheet.hpp"

namespace tarvish::ActivityPicture {

namespace {

constexpr const char* ground = "#141414";
constexpr int columnGap = 10;  // between the panel and the bar's row
constexpr int pillGap = 8;
constexpr int barHeight = 48;
constexpr int barPadding = 10;
constexpr int cornerRadius = 12;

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
    StyleSheet::install("activity-picture", [] {
        return std::string(".activity-picture { background-color: ") + ground + "; }\n" +
               // The panel, clipped to its rounded corners, with a hairline inside its edge.
               ".activity-picture-panel { border-radius: " + std::to_string(cornerRadius) +
               "px; border: 1px solid " + Palette::divider + "; }\n" +
               // The bar's row under it, as the bar draws its pills.
               ".activity-picture-bar { background-color: " + Palette::charcoal + "; border-radius: " +
               std::to_string(cornerRadius) + "px; }\n";
    });
    ActivityExplain& explain = pictureStore();
    if (explained) {
        explain.setState("p:1", ActivityExplain::State::answer(sampleAnswer, true));
        explain.open.set(std::string("p:1"));
    } else {
        explain.open.set(std::nullopt);
    }
    const ActivitySnapshot& sample = ActivitySnapshot::sample();
    auto* column = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 0);
    column->add_css_class("activity-picture");
    auto* inner = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, columnGap);
    inner->set_margin(padding);
    inner->set_halign(Gtk::Align::END);

    auto* frame = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 0);
    frame->add_css_class("activity-picture-panel");
    frame->set_overflow(Gtk::Overflow::HIDDEN);
    frame->set_size_request(panelWidth, -1);
    frame->append(*Gtk::make_managed<ActivityPanelView>(sample, true, false, ActivityActions{}, explain));
    inner->append(*frame);

    // The bar's row: the activity pill drawn open, then Speak.
    auto* bar = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 0);
    bar->add_css_class("activity-picture-bar");
    bar->set_overflow(Gtk::Overflow::HIDDEN);
    bar->set_size_request(panelWidth, barHeight);
    auto* pills = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, pillGap);
    pills->set_halign(Gtk::Align::END);
    pills->set_valign(Gtk::Align::CENTER);
    pills->set_hexpand(true);
    pills->set_margin_start(barPadding);
    pills->set_margin_end(barPadding);
    Pill::Fields activity;
    activity.label = ActivityLook::pillLabel(sample.counts);
    activity.dot = ActivityLook::pillDot(sample.counts);
    activity.style = PillStyle::selected();
    activity.help = ActivityLook::pillHelp;
    pills->append(*Gtk::make_managed<Pill>(activity));
    Pill::Fields speak;
    speak.label = "Speak";
    speak.icon = "mic";
    speak.style = PillStyle::neutral();
    pills->append(*Gtk::make_managed<Pill>(speak));
    bar->append(*pills);
    inner->append(*bar);
    column->append(*inner);
    return column;
}

ModeResult render(const ModeCall& call) {
    // Like every picture of the renderer: "wrote <path>" once written, nothing otherwise.
    if (!Gdk::Display::get_default()) return std::monostate{};
    ProcessMode::setPicturesOnly(true);
    const std::string path = *call.after();
    const bool explained = call.after(2) == std::string("explain");
    if (PictureRenderer::renderFitted(view(explained), panelWidth + 2 * padding, path))
        std::cout << "wrote " << path << std::endl;
    return std::monostate{};
}

}  // namespace tarvish::ActivityPicture
