#pragma once
// NewProjectSheetView draws the "Start a new project" sheet over the main window's content: the
// step crumbs with Back and Close, the header, and the current screen (the two choice tiles,
// the template grid, or the form with its bottom bar). It draws a NewProjectSheet, which it owns
// for as long as the sheet is shown. Screens and questions are laid out again when the model
// says so; typing, choices and ticks update the widgets in place (a rebuilt text box would lose
// its cursor). Main thread.
#include <gtkmm/box.h>
#include <gtkmm/entry.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <sigc++/connection.h>

#include "platform/JSONValue.hpp"

namespace tarvish {

struct NewProjectContext;
class NewProjectSheet;

class NewProjectSheetView : public Gtk::Box {
public:
    static constexpr int edge = 56;
    // The sheet's size in a window of the given size.
    static std::pair<int, int> sizeFor(int windowWidth, int windowHeight);

    NewProjectSheetView(NewProjectContext& context, const std::string& appVersion);
    ~NewProjectSheetView() override;

    NewProjectSheet& model() { return *model_; }

private:
    void layout();
    void refresh();
    Gtk::Widget* topBar();
    Gtk::Widget* header();
    Gtk::Widget* choice();
    Gtk::Widget* grid();
    Gtk::Widget* form();
    Gtk::Widget* field(const JSONValue& field);
    // Runs a model call once the click is over (a layout removes the clicked widget).
    void later(std::function<void()> fn);

    std::unique_ptr<NewProjectSheet> model_;
    std::vector<sigc::connection> watches_;
    // Widgets refreshed in place.
    Gtk::Button* start_ = nullptr;
    Gtk::Label* saved_ = nullptr;
    Gtk::Entry* firstField_ = nullptr;  // the form's first text field: it takes the keyboard
    Gtk::Label* problem_ = nullptr;
    struct Option {
        Gtk::Button* button;
        std::string key, text;
    };
    std::vector<Option> options_;
    struct Extra {
        Gtk::Button* button;
        Gtk::Label* box;
        std::string id;
    };
    std::vector<Extra> extras_;
};

}  // namespace tarvish
