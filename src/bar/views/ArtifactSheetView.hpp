#pragma once
// ArtifactSheetView is the sheet over the main window that shows what a session's `viewer`
// holds: a dimmed backdrop (a click on it closes), and a rounded card with a header (the kind's
// symbol, the file's name, a close button) over the web view. ArtifactLayer shows the sheet
// while a session's viewer holds something and nothing otherwise; the window puts the layer
// over its content. Main thread.
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/overlay.h>

#include <functional>
#include <optional>
#include <string>

#include "bar/views/ArtifactWeb.hpp"
#include "platform/Published.hpp"

namespace tarvish {

class ArtifactSheetView : public Gtk::Overlay {
public:
    explicit ArtifactSheetView(std::function<void()> close, double timeoutSeconds = 60);
    void show(const std::string& viewer);
    ArtifactWeb& web() { return web_; }
    const Gtk::Label& title() const { return title_; }
    // Clicks the backdrop or the close button, as the pointer would.
    void closeFromBackdrop() { close_(); }
    Gtk::Button& closeButton() { return closeButton_; }

private:
    std::function<void()> close_;
    Gtk::Box backdrop_;
    Gtk::Box sheet_{Gtk::Orientation::VERTICAL};
    Gtk::Box header_{Gtk::Orientation::HORIZONTAL, 10};
    Gtk::Image icon_;
    Gtk::Label title_;
    Gtk::Button closeButton_;
    Gtk::Image closeImage_;
    Gtk::Box rule_;
    ArtifactWeb web_;
};

// Follows one viewer value: the sheet while it holds something. `close` ends the viewing (the
// bar controller clears the value and gives the keyboard back to the terminal).
class ArtifactLayer : public Gtk::Box {
public:
    ArtifactLayer(Published<std::optional<std::string>>& viewer, std::function<void()> close);
    ~ArtifactLayer() override;
    ArtifactSheetView* sheet() const { return sheet_.get(); }

private:
    void follow(const std::optional<std::string>& viewer);
    std::function<void()> close_;
    std::unique_ptr<ArtifactSheetView> sheet_;
    sigc::connection viewer_;
};

}  // namespace tarvish
