#pragma once
// The projects views: ProjectsMenu on the tab strip (its face is ProjectsLabel; one item per
// offered project, or an inert line while none is remembered), NewProjectButton beside it, and
// EmptyProjects, the "My Projects" screen the main window shows when no session is active: a
// "New project" card, then one card per offered project in columns 220 to 300 pixels wide.
// Choosing a project opens it in a tab (or selects the tab that shows it); the new-project
// controls ask for the new-project sheet. What is offered is ProjectsList's. Main thread.
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/flowbox.h>
#include <gtkmm/label.h>
#include <gtkmm/menubutton.h>
#include <gtkmm/popover.h>
#include <gtkmm/scrolledwindow.h>
#include <sigc++/sigc++.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/views/SizeWatch.hpp"
#include "windows/ProjectsList.hpp"

namespace tarvish {

struct WindowContext;

class ProjectsMenu : public Gtk::MenuButton {
public:
    explicit ProjectsMenu(WindowContext& windows);
    // Fills the menu with what is offered now (also on every opening).
    void refill();
    // The item titles shown now, in order (an inert line counts).
    std::vector<std::string> itemTitles() const;
    static constexpr const char* noneYet = "Projects appear here once you start Claude in them";

private:
    WindowContext& windows_;
    Gtk::Popover popover_;
    Gtk::Box items_{Gtk::Orientation::VERTICAL, 2};
};

class NewProjectButton : public Gtk::Button {
public:
    explicit NewProjectButton(WindowContext& windows);
};

class EmptyProjects : public Gtk::ScrolledWindow {
public:
    explicit EmptyProjects(WindowContext& windows);
    ~EmptyProjects() override;
    void refill();
    // The cards' titles in order ("New project" first).
    std::vector<std::string> cardTitles() const;
    Gtk::FlowBox& cards() { return cards_; }
    static constexpr int columnMinimum = static_cast<int>(ProjectsList::cardMinimum);

private:
    Gtk::Widget* card(const std::string& symbol, const std::string& title, const std::string& line, bool isNew);

    WindowContext& windows_;
    Gtk::Box column_{Gtk::Orientation::VERTICAL, 24};
    Gtk::Label* subtitle_ = nullptr;
    Gtk::FlowBox cards_;
    std::vector<sigc::connection> connections_;
    std::unique_ptr<SizeWatch> columnWatch_;
};

}  // namespace tarvish
