/*
 * Builds a window around a LiveActivityPanel, puts it next to an anchor window and hands it to the
 * monitor as a FloatingPanel. install() stores a closure in the monitor; when called, it looks up
 * the bar's window and goes through make() to the Panel constructor, which fills, registers,
 * presents and then places the window. A close request hides the window and calls onClose;
 * destruction takes the content out of ShownWidgets before the window goes.
 */
#include "activity/views/FloatingActivityPanel.hpp"

#include <gtkmm/window.h>

#include "activity/views/ActivityWidgets.hpp"
#include "activity/views/LiveActivityPanel.hpp"
#include "activity/views/X11Placement.hpp"
#include "kit/views/ShownWidgets.hpp"
#include "outside/views/FloatingBar.hpp"
#include "platform/Trace.hpp"
#include "sessions/SessionUI.hpp"

namespace tarvish::FloatingActivityPanel {

namespace {

// The pointer is borrowed: the window keeps its surface alive. Before the window is realized there
// is no surface, hence the null.
GdkSurface* surfaceOf(Gtk::Window& window) {
    auto surface = window.get_surface();
    return surface ? surface->gobj() : nullptr;
}

class Panel : public ActivityMonitor::FloatingPanel {
public:
    Panel(ActivityMonitor& monitor, Gtk::Window& anchor, const std::string& pressScope, std::function<void()> onClose)
        : onClose_(std::move(onClose)), content_(monitor, false) {
        ActivityStyle::install();
        window_.set_title("Activity");
        window_.add_css_class("activity-window");
        window_.set_default_size(static_cast<int>(FloatingPlacement::panelWidth),
                                 static_cast<int>(FloatingPlacement::panelHeight));
        window_.set_transient_for(anchor);
        window_.set_child(content_);
        window_.signal_close_request().connect(
            [this] {
                // The window hides now; the monitor lets go of the panel, which destroys it, once
                // this handler has returned.
                window_.set_visible(false);
                if (onClose_) onClose_();
                // True ends the close request here, so GTK's own handler does not destroy a window
                // this object still owns.
                return true;
            },
            false);
        ShownWidgets::add(pressScope, content_);
        window_.present();
        // Comes after present(), since window_ has no surface to move until it is realized.
        place(anchor);
    }
    ~Panel() override {
        ShownWidgets::remove(content_);
        window_.destroy();
    }

private:
    // Beside the anchor once both windows are on the screen.
    void place(Gtk::Window& anchor) {
        auto frame = frameOf(anchor);
        if (!frame) return;
        const ScreenPoint at = FloatingPlacement::place(*frame, workAreaOf(anchor));
        // The casts cut fractions toward zero: 812.7 becomes 812.
        X11Placement::move(surfaceOf(window_), static_cast<int>(at.x), static_cast<int>(at.y));
    }

    std::function<void()> onClose_;
    LiveActivityPanel content_;
    // Declared after content_, so it is destroyed first, while its child still exists.
    Gtk::Window window_;
};

}  // namespace

std::optional<ScreenRect> frameOf(Gtk::Window& window) {
    return X11Placement::frame(surfaceOf(window), window.get_width(), window.get_height());
}

std::optional<ScreenRect> workAreaOf(Gtk::Window& window) { return X11Placement::workArea(surfaceOf(window)); }

std::unique_ptr<ActivityMonitor::FloatingPanel> make(ActivityMonitor& monitor, Gtk::Window& anchor,
                                                     const std::string& pressScope, std::function<void()> onClose) {
    return std::make_unique<Panel>(monitor, anchor, pressScope, std::move(onClose));
}

void install(ActivityMonitor& monitor) {
    monitor.makeFloatingPanel = [&monitor](SessionUI& bar,
                                           std::function<void()> onClose) -> std::unique_ptr<ActivityMonitor::FloatingPanel> {
        Gtk::Window* anchor = FloatingBar::windowOf(bar.sessionId);
        // A bar without a window gets no panel, so the caller has to expect null.
        if (!anchor) return nullptr;
        return make(monitor, *anchor, bar.sessionId, std::move(onClose));
    };
}

}  // namespace tarvish::FloatingActivityPanel
