#pragma once
// StaticTerminal draws fixed terminal text in the look of a terminal pane, for pictures: the
// lines coloured as Claude Code's output reads (prompt, failures, successes, tool output, the
// "⏺" of each step), an optional permission dialog in its box, and Claude Code's input box with
// a block cursor when the pane has the focus. Nothing runs in it. Like a terminal it may be
// shorter than its text: it shows the top and clips the rest (it never scrolls). Main thread.
#include <gtkmm/scrolledwindow.h>

#include <string>
#include <vector>

namespace tarvish {

class StaticTerminal : public Gtk::ScrolledWindow {
public:
    static constexpr int lineHeight = 17;

    StaticTerminal(std::vector<std::string> lines, std::vector<std::string> dialog, bool claude, bool focused);

    // Shown parts, for tests.
    bool hasInputBox() const { return inputBox_ != nullptr; }
    bool hasCursor() const { return cursor_ != nullptr; }
    bool hasDialog() const { return dialogBox_ != nullptr; }

private:
    Gtk::Widget* makeLine(const std::string& line, bool claude);
    Gtk::Widget* makeDialog(const std::vector<std::string>& dialog);
    Gtk::Widget* makeInputBox(bool focused);

    Gtk::Widget* inputBox_ = nullptr;
    Gtk::Widget* cursor_ = nullptr;
    Gtk::Widget* dialogBox_ = nullptr;
};

}  // namespace tarvish
