/*
 * Builds the sheet that shows a viewer value over the window, and creates or removes it as that
 * value changes. ArtifactLayer subscribes to the value and hands it to the sheet, which sets its
 * header from it and passes it on to the web view. The backdrop and the close button just call
 * close_; the sheet itself goes when the followed value becomes empty.
 */
#include "bar/views/ArtifactSheetView.hpp"

#include <gtkmm/gestureclick.h>

#include "kit/views/BarStyle.hpp"
#include "kit/views/KitSupport.hpp"
#include "sessions/ArtifactSheet.hpp"

namespace tarvish {

namespace {
constexpr int sideInset = 44;
constexpr int endInset = 36;
}  // namespace

ArtifactSheetView::ArtifactSheetView(std::function<void()> close, double timeoutSeconds)
    : close_(std::move(close)), web_(timeoutSeconds) {
    BarStyle::install();
    backdrop_.add_css_class("artifact-backdrop");
    backdrop_.set_hexpand(true);
    backdrop_.set_vexpand(true);
    // The card is an overlay above the backdrop and not its child, so a click on the card does not
    // reach this gesture.
    auto click = Gtk::GestureClick::create();
    click->signal_released().connect([this](int, double, double) { close_(); });
    backdrop_.add_controller(click);
    set_child(backdrop_);

    header_.add_css_class("artifact-header");
    title_.add_css_class("artifact-title");
    title_.set_ellipsize(Pango::EllipsizeMode::MIDDLE);
    title_.set_single_line_mode(true);
    title_.set_hexpand(true);
    title_.set_xalign(0);
    icon_.set_valign(Gtk::Align::CENTER);
    closeButton_.add_css_class("kit");
    closeButton_.add_css_class("artifact-close");
    closeButton_.set_tooltip_text("Close");
    closeButton_.set_focus_on_click(false);
    closeButton_.set_cursor("pointer");
    closeButton_.set_valign(Gtk::Align::CENTER);
    Kit::setSymbol(closeImage_, "xmark");
    closeButton_.set_child(closeImage_);
    closeButton_.signal_clicked().connect([this] { close_(); });
    header_.append(icon_);
    header_.append(title_);
    header_.append(closeButton_);
    rule_.add_css_class("artifact-rule");

    sheet_.add_css_class("artifact-sheet");
    // Clips the header and the web view to the card's rounded corners.
    sheet_.set_overflow(Gtk::Overflow::HIDDEN);
    sheet_.set_margin_start(sideInset);
    sheet_.set_margin_end(sideInset);
    sheet_.set_margin_top(endInset);
    sheet_.set_margin_bottom(endInset);
    sheet_.set_hexpand(true);
    sheet_.set_vexpand(true);
    sheet_.append(header_);
    sheet_.append(rule_);
    sheet_.append(web_);
    add_overlay(sheet_);
}

void ArtifactSheetView::show(const std::string& viewer) {
    Kit::setSymbol(icon_, ArtifactSheet::icon(viewer));
    title_.set_text(ArtifactSheet::title(viewer));  // a file name is shown as plain text
    web_.show(viewer);
}

ArtifactLayer::ArtifactLayer(Published<std::optional<std::string>>& viewer, std::function<void()> close)
    : close_(std::move(close)) {
    set_hexpand(true);
    set_vexpand(true);
    // The layer covers the window's content even when empty, so it must not take pointer events
    // until a sheet is up.
    set_can_target(false);
    viewer_ = viewer.subscribe([this](const std::optional<std::string>& v) { follow(v); });
}

ArtifactLayer::~ArtifactLayer() {
    // Disconnected first, so that no change of the value can call follow while the layer is being
    // torn down.
    viewer_.disconnect();
    if (sheet_) remove(*sheet_);
}

void ArtifactLayer::follow(const std::optional<std::string>& viewer) {
    if (!viewer) {
        if (sheet_) {
            // The close button's own click may have brought us here: the sheet goes once the
            // click is over.
            std::shared_ptr<ArtifactSheetView> old(std::move(sheet_));
            // The sheet leaves the screen at once; the posted closure holds the last reference, so
            // the object is destroyed later on the main queue.
            remove(*old);
            MainQueue::post([old] {});
        }
        set_can_target(false);
        return;
    }
    // A change from one held value to another reuses the open sheet and its web view.
    if (!sheet_) {
        sheet_ = std::make_unique<ArtifactSheetView>(close_);
        sheet_->set_hexpand(true);
        sheet_->set_vexpand(true);
        append(*sheet_);
    }
    set_can_target(true);
    sheet_->show(*viewer);
}

}  // namespace tarvish
