#pragma once
// The story pictures (--render-story): seven numbered frames of one application window, in which
// the user asks Claude for a change, the bar offers to open the result, the user asks Grok in
// the group chat, Grok answers, the user starts a reply, opens the list of guests to add, and
// Gemini joins and greets the chat.
//
// Each frame is drawn, not captured: the real tab strip, room row, chat, bar and add-to-chat list
// draw one sample session ("picture-story", no shell) and sample chat data registered in
// picture mode; Claude Code's input box is drawn here as a plain input line. Building a frame
// sets the process-wide picture tables it draws from, so frames are built and drawn strictly
// one after the other. Main thread.
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "checks/ModeDispatcher.hpp"

namespace Gtk {
class Widget;
}

namespace tarvish::StoryPicture {

// The window's size in points; the files are drawn at scale 2.
inline constexpr int width = 800, height = 547;

struct Frame {
    std::string name;                  // used in the file name
    std::function<Gtk::Widget*()> view;  // builds the frame's view when it is drawn
};

struct Point {
    double x, y;  // points from the window's top-left corner
};

// A drawn pointer arrow: at `at`, or on the label whose text is `target` when the window shows
// one (the views' own layout decides where the thing the user taps lies).
struct Pointer {
    Point at;
    const char* target = nullptr;
};

// The file of frame `number` (from 1): "01-spot.png" and so on.
std::string fileName(int number, const std::string& name);

// Registers the sample session and returns the seven frames in order.
std::vector<Frame> frames();

// The window around a chat view and a bar view: the tab strip, the room row when the room is
// not empty, the chat (its newest part), the input line and the bar; the add-to-chat list over
// it when open, and a pointer arrow when one is given.
Gtk::Widget* window(Gtk::Widget* chat, const std::vector<std::string>& room, const std::string& input, Gtk::Widget* bar,
                    bool addOpen, std::optional<Pointer> pointer);

// Claude Code's input box holding `text`, with a text cursor after it.
Gtk::Widget* inputLine(const std::string& text);

// Draws every frame into `folder` (made with its parents when missing), printing "wrote <path>"
// for each file written; true only when every frame was written. A frame that fails is skipped
// without a line and the others are still drawn.
bool render(const std::string& folder, std::ostream& out);

// The --render-story mode: <folder>.
ModeResult renderMode(const ModeCall& call);

}  // namespace tarvish::StoryPicture
