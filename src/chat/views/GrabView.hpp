#pragma once
// GrabView wraps one selectable chat bubble: it feeds the pointer to the bubble's BubbleGrab
// (resting, leaving, clicks, alongside the text's own selection) and draws its looks: a dashed
// outline while resting, a tinted background and a solid outline while selected, 5 pixels
// beyond the bubble; while selected the bar of buttons hangs under the bubble's bottom-right
// corner and the ask panel opens from it. Both are popovers, presented again after every
// allocation and scroll so that they follow the bubble; while the bubble's corner is scrolled
// out of the rows' view, the bar stays at the view's edge. Main thread.
#include <gtkmm/box.h>
#include <gtkmm/popover.h>

#include <memory>

#include "chat/BubbleGrab.hpp"

namespace tarvish {

class GrabView : public Gtk::Box {
public:
    static constexpr double outset = 5;
    static constexpr double radius = 9;
    static constexpr const char* blue = "#6E8BFF";    // the outline
    static constexpr const char* strong = "#3E6BF5";  // the selected tint, at 38 %
    static constexpr int barGap = 9;                   // the bar's top under the bubble

    GrabView(Gtk::Widget& bubble, std::unique_ptr<BubbleGrab> grab, std::vector<std::string> shareTargets);
    ~GrabView() override;

    BubbleGrab& grab() { return *grab_; }
    // The bar of buttons, shown while selected (tests press its buttons).
    Gtk::Popover& bar() { return bar_; }
    Gtk::Popover& askPanel() { return ask_; }

protected:
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;
    void size_allocate_vfunc(int width, int height, int baseline) override;
    void on_map() override;
    void on_unmap() override;

private:
    void follow();
    void place();  // points the bar at its corner

    std::unique_ptr<BubbleGrab> grab_;
    Gtk::Popover bar_;
    Gtk::Popover ask_;
    Gtk::Widget& bubble_;
    sigc::connection scrolled_, moved_;
};

}  // namespace tarvish
