#pragma once
// IconButton is the kit's round symbol button: one symbol of our icon set (a symbol name,
// drawn as it is) in a 32-point circle, with a tooltip that is also its accessible label.
// Main thread.
#include <gtkmm/button.h>
#include <gtkmm/image.h>

#include <string>

namespace tarvish {

class IconButton : public Gtk::Button {
public:
    IconButton();
    IconButton(const std::string& symbolName, const std::string& label);
    void set(const std::string& symbolName, const std::string& label);

private:
    Gtk::Image image_;
    std::string symbol_;
    std::string label_;
};

}  // namespace tarvish
