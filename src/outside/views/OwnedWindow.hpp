#pragma once
// OwnedWindow is a window of the outside-terminal views that its owner closes: the user's close
// button only asks (closeAsked), and the owner's answer closes it with close(). Its content's
// buttons answer debug presses for the given session (ShownWidgets). The window has the CSS
// class given, its content that class followed by "-content". Main thread.
#include <gtkmm/window.h>

#include <functional>
#include <string>

#include "kit/views/ShownWidgets.hpp"

namespace tarvish {

class OwnedWindow {
public:
    OwnedWindow(const std::string& title, const std::string& cssClass, Gtk::Widget& content, const std::string& pressScope,
                std::function<void()> closeAsked)
        : content_(content) {
        window_.set_title(title);
        window_.add_css_class(cssClass);
        content.add_css_class(cssClass + "-content");
        window_.set_child(content);
        ShownWidgets::add(pressScope, content);
        window_.signal_close_request().connect(
            [closeAsked = std::move(closeAsked)] {
                if (closeAsked) closeAsked();
                return true;  // the owner's answer closes the window
            },
            false);
    }
    ~OwnedWindow() { close(); }
    OwnedWindow(const OwnedWindow&) = delete;
    OwnedWindow& operator=(const OwnedWindow&) = delete;

    Gtk::Window& window() { return window_; }

    void close() {
        if (closed_) return;
        closed_ = true;
        ShownWidgets::remove(content_);
        window_.set_visible(false);
        window_.destroy();
    }

private:
    Gtk::Widget& content_;
    Gtk::Window window_;
    bool closed_ = false;
};

}  // namespace tarvish
