#pragma once
// FirstRunView draws a FirstRun: step 1's tool cards, count and Next; step 2's two ways, the
// feature lists, Back and Open Tarvish. It holds only widgets and draws again whenever the
// model changes; every click is one call on the model. Main thread.
#include <gtkmm/box.h>

#include <sigc++/connection.h>

#include <functional>
#include <memory>

namespace tarvish {

class FirstRun;

class FirstRunView : public Gtk::Box {
public:
    // The content size of the window it fills.
    static constexpr int width = 900;
    static constexpr int height = 560;

    explicit FirstRunView(FirstRun& model);
    // A view that keeps its model (pictures of the window).
    explicit FirstRunView(std::unique_ptr<FirstRun> model);
    ~FirstRunView() override;

private:
    void draw();
    void drawPicker();
    void drawWays();
    // Runs the model call once the click that asked for it is over (the redraw replaces the
    // clicked button); nothing when the view is gone by then.
    void later(std::function<void()> fn);

    // The content, inside the window's margins; drawn again on every change.
    Gtk::Box content_{Gtk::Orientation::VERTICAL, 22};
    void append(Gtk::Widget& child) { content_.append(child); }
    std::unique_ptr<FirstRun> owned_;  // set only when the view keeps its model
    FirstRun& model_;
    sigc::connection watch_;
};

}  // namespace tarvish
