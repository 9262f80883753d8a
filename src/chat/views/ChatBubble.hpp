#pragma once
// The pieces a chat bubble is built from:
// - ChatBubble: one child on a rounded shape whose tail corner is tighter (ChatLook::corners),
//   filled with one colour or a top-leading to bottom-trailing gradient; also the plain rounded
//   box behind code blocks (equal corners).
// - BubbleFrame: the row a bubble sits in: the bubble as wide as its content, at most the whole
//   row (full) or 75 % of it, against the left or the right edge (ChatLook::frame).
// Both are boxes, whose disposal unparents their child; BubbleFrame lays its child out itself.
// Main thread.
#include <gtkmm/box.h>

#include <optional>
#include <string>

#include "chat/ChatLook.hpp"

namespace tarvish {

class ChatBubble : public Gtk::Box {
public:
    struct Look {
        std::string from;                 // fill, or the gradient's top-leading colour
        std::optional<std::string> to;    // the gradient's bottom-trailing colour
        double r = ChatLook::bubbleRadius;
        double tight = ChatLook::bubbleTight;
        ChatLook::Tail tail = ChatLook::Tail::bottomLeading;
    };
    // The child gets the padding (left/right, top/bottom) inside the shape.
    ChatBubble(Gtk::Widget& child, Look look, int padX, int padY);

protected:
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

private:
    Gtk::Widget& child_;
    Look look_;
};

class BubbleFrame : public Gtk::Box {
public:
    BubbleFrame(Gtk::Widget& child, bool trailing, bool full);

protected:
    Gtk::SizeRequestMode get_request_mode_vfunc() const override;
    void measure_vfunc(Gtk::Orientation orientation, int for_size, int& minimum, int& natural, int& minimum_baseline,
                       int& natural_baseline) const override;
    void size_allocate_vfunc(int width, int height, int baseline) override;

private:
    int childWidth(int rowWidth) const;

    Gtk::Widget& child_;
    bool trailing_, full_;
};

}  // namespace tarvish
