#pragma once
// For the debug commands: presses the first button under a widget that shows a text, on the
// button itself or on a label inside it (else a button without words whose tooltip is the text),
// as a keyboard activation would. A button ignores the activation until it is realized: such a
// button is not pressed, and the caller may try again. And the words a widget shows. Main thread
// (GTK).
#include <gtkmm/button.h>
#include <gtkmm/label.h>

#include <string>

#include "platform/JSONValue.hpp"

namespace tarvish {

inline bool showsText(Gtk::Widget& widget, const std::string& text) {
    if (auto* label = dynamic_cast<Gtk::Label*>(&widget); label && std::string(label->get_text()) == text) return true;
    for (auto* child = widget.get_first_child(); child; child = child->get_next_sibling())
        if (showsText(*child, text)) return true;
    return false;
}

inline Gtk::Button* buttonShowing(Gtk::Widget& root, const std::string& text) {
    if (auto* button = dynamic_cast<Gtk::Button*>(&root); button && button->get_realized() && showsText(*button, text))
        return button;
    for (auto* child = root.get_first_child(); child; child = child->get_next_sibling())
        if (auto* button = buttonShowing(*child, text)) return button;
    return nullptr;
}

// A button that shows no words of its own (a close cross) by the tooltip that names it.
inline Gtk::Button* buttonTipped(Gtk::Widget& root, const std::string& text) {
    if (auto* button = dynamic_cast<Gtk::Button*>(&root);
        button && button->get_visible() && button->get_realized() &&
        std::string(button->get_tooltip_text()) == text && !showsText(*button, text))
        return button;
    for (auto* child = root.get_first_child(); child; child = child->get_next_sibling())
        if (auto* button = buttonTipped(*child, text)) return button;
    return nullptr;
}

inline bool pressShown(Gtk::Widget& root, const std::string& text) {
    auto* button = buttonShowing(root, text);
    if (!button) button = buttonTipped(root, text);
    if (!button) return false;
    button->activate();
    return true;
}

// The words a widget shows: its own label's, then its children's, in order; hidden ones left out.
inline void collectTexts(Gtk::Widget& widget, JSONValue::Array& texts) {
    if (!widget.get_visible()) return;
    if (auto* label = dynamic_cast<Gtk::Label*>(&widget); label && !label->get_text().empty())
        texts.push_back(std::string(label->get_text()));
    for (auto* child = widget.get_first_child(); child; child = child->get_next_sibling()) collectTexts(*child, texts);
}

}  // namespace tarvish
