/*
 * Draws a short story as numbered PNG files, one for each row of a scene table. frames sets up a
 * sample session in the shared AppState and returns a closure for each scene; a closure writes the
 * scene's state into RoomStore, AddToChatSwitch and the bar entry, then builds the chat, the bar
 * and the window around them. render calls one closure at a time and saves its widget before going
 * on to the next. That order matters, because the scenes overwrite the same shared values.
 */
#include "checks/views/StoryPicture.hpp"

#include <gdkmm/display.h>
#include <glib/gstdio.h>
#include <glibmm/miscutils.h>
#include <gtkmm/box.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/overlay.h>
#include <gtkmm/settings.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <set>

#include "app/AppState.hpp"
#include "kit/Palette.hpp"
#include "bar/views/BarView.hpp"
#include "platform/ProcessMode.hpp"
#include "transcript/ChatLog.hpp"
#include "chat/ChatModel.hpp"
#include "chat/views/ChatOverlay.hpp"
#include "platform/views/PictureRenderer.hpp"
#include "core/AppEngine.hpp"
#include "core/BarModel.hpp"
#include "guests/GuestKeys.hpp"
#include "platform/views/Colour.hpp"
#include "platform/views/ParentWidget.hpp"
#include "platform/views/StyleSheet.hpp"
#include "room/RoomStore.hpp"
#include "room/views/AddToChatView.hpp"
#include "room/views/RoomViews.hpp"
#include "windows/GridPicture.hpp"
#include "windows/WindowContext.hpp"
#include "windows/views/GridPictureView.hpp"
#include "windows/views/MainStyle.hpp"
#include "windows/views/TabStrip.hpp"

namespace tarvish::StoryPicture {

namespace {

using Date = std::chrono::system_clock::time_point;

constexpr const char* sessionId = "picture-story";
constexpr const char* folderName = "shop";
constexpr const char* chatKey = "story";
constexpr double base = 1'800'000'000;  // 15 January 2027, 08:00:00 UTC
constexpr double coveredHeight = 2000;
// A scene with a room row gives the chat 32 less, which makes space for that row in the column.
constexpr int chatHeight = 414, chatHeightUnderRoom = 382;
constexpr double addLeft = 300, addTop = 40, addScale = 0.82;

// Takes seconds from `base`, not from the epoch: at(42) is 08:00:42 on the story's day. The
// explicit cast turns the floating-point value into the clock's integer ticks.
Date at(double seconds) {
    return Date(std::chrono::duration_cast<Date::duration>(std::chrono::duration<double>(base + seconds)));
}

// Called by both window and inputLine, because inputLine can also be used on its own. One window
// therefore passes here twice, with the same sheet name each time.
void installStyle() {
    MainStyle::install();
    StyleSheet::install(
        "story-picture",
        [] {
            const std::string charcoal = css(Palette::charcoal);
            return ".story-window { background-color: " + charcoal + "; border-radius: 12px; }\n"
                   ".story-column { background-color: " + charcoal + "; }\n"
                   ".story-rule { background-color: " + css("#3A3A3A") + "; min-height: 1px; }\n"
                   ".story-divider { background-color: " + css(Palette::divider) + "; min-height: 1px; }\n"
                   ".story-input { background-color: " + charcoal + "; }\n"
                   ".story-input-row { min-height: 30px; padding: 0 14px; font-family: monospace; font-size: 13px; }\n"
                   ".story-prompt { color: " + css(Palette::dim) + "; }\n"
                   ".story-typed { color: " + css(Palette::text) + "; }\n"
                   ".story-cursor { background-color: alpha(" + css(Palette::text) + ", 0.8); }\n"
                   ".story-add { border-radius: 10px; box-shadow: 0 4px 12px rgba(0,0,0,0.5); }\n"
                   "image.story-pointer { color: white; -gtk-icon-size: 20px;"
                   " -gtk-icon-shadow: 0 0 2px rgba(0,0,0,0.7); }\n";
        },
        {.preferDark = true, .barIcons = true});
}

// Shows the newest part of its child: the child as tall as it needs at the frame's width, its
// bottom on the frame's bottom (a short chat ends at the input line), and nothing outside the
// frame.
class BottomFrame : public ParentWidget {
public:
    BottomFrame(Gtk::Widget& child, int width, int height) : width_(width), height_(height) {
        child.set_parent(*this);
        // The child is given its full height, which may be more than the frame's; without
        // clipping, the older part of the chat would be drawn over the rows above.
        set_overflow(Gtk::Overflow::HIDDEN);
    }

protected:
    void measure_vfunc(Gtk::Orientation orientation, int, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override {
        // Minimum and natural size are the same fixed numbers, so the length of the chat has no
        // influence on the layout of the column. A baseline of -1 means there is none.
        minimum = natural = orientation == Gtk::Orientation::HORIZONTAL ? width_ : height_;
        minimumBaseline = naturalBaseline = -1;
    }
    void size_allocate_vfunc(int width, int height, int) override {
        auto* child = get_first_child();
        if (!child) return;
        int minimum = 0, natural = 0, b1 = 0, b2 = 0;
        // The height is asked for at the width really given, since wrapped text gets taller as it
        // gets narrower.
        child->measure(Gtk::Orientation::VERTICAL, width, minimum, natural, b1, b2);
        // The shift puts the two bottoms together. In a frame of 414, a child of 1000 moves by
        // -586 and loses its top, while a child of 200 moves down by 214.
        const graphene_point_t down = GRAPHENE_POINT_INIT(0.0f, float(height - natural));
        gtk_widget_allocate(child->gobj(), width, natural, -1, gsk_transform_translate(nullptr, &down));
    }

private:
    int width_, height_;
};

// Lays one child at its natural size over whatever lies under it, moved to a point and scaled
// about its top-leading corner; asks for no space itself. The point is asked for at each
// allocation, after the layers under it have theirs, so it can follow a widget there.
class Placed : public ParentWidget {
public:
    Placed(Gtk::Widget& child, std::function<Point()> at, double scale) : at_(std::move(at)), scale_(scale) {
        child.set_parent(*this);
        // The layer may cover the whole window, so it is left out of pointer picking and events
        // reach the widgets below.
        set_can_target(false);
    }

protected:
    void measure_vfunc(Gtk::Orientation, int, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override {
        minimum = natural = 0;
        minimumBaseline = naturalBaseline = -1;
    }
    void size_allocate_vfunc(int, int, int) override {
        auto* child = get_first_child();
        if (!child) return;
        int minW = 0, natW = 0, minH = 0, natH = 0, b1 = 0, b2 = 0;
        // Width first, with no limit, then the height that belongs to this width; the child is
        // laid out at that size and the scale is applied afterwards by the transform.
        child->measure(Gtk::Orientation::HORIZONTAL, -1, minW, natW, b1, b2);
        child->measure(Gtk::Orientation::VERTICAL, natW, minH, natH, b1, b2);
        const Point at = at_();
        const graphene_point_t to = GRAPHENE_POINT_INIT(float(at.x), float(at.y));
        // The scale is applied inside the translation, so the point itself is not scaled. With the
        // point (300, 40) and scale 0.82, a child of 200 × 100 covers 164 × 82 starting exactly at
        // (300, 40).
        GskTransform* transform = gsk_transform_scale(gsk_transform_translate(nullptr, &to), float(scale_), float(scale_));
        gtk_widget_allocate(child->gobj(), natW, natH, -1, transform);  // takes the transform
    }

private:
    std::function<Point()> at_;
    double scale_;
};

// A point inside the first shown label under `root` whose text is `text`, in `root`'s
// coordinates; none when there is no such label with a size yet.
std::optional<Point> pointInLabel(Gtk::Widget& root, const std::string& text) {
    std::optional<Point> found;
    // Held in a std::function so that the lambda can call itself. The walk goes depth first,
    // parents before children, and `found` stops the remaining branches once a point is known.
    std::function<void(Gtk::Widget&)> walk = [&](Gtk::Widget& w) {
        // A hidden widget ends its whole branch, so a label inside a hidden parent does not match.
        if (found || !w.get_visible() || !w.get_child_visible()) return;
        // A width of zero means that the label has not been allocated yet, so no useful point
        // could be computed from it.
        if (auto* label = dynamic_cast<Gtk::Label*>(&w); label && label->get_text().raw() == text && w.get_width() > 0) {
            // A little left of the middle and below it: for a label of 100 × 20 this is (45, 12)
            // in the label's own coordinates, which the call below converts to those of `root`.
            const graphene_point_t inside = GRAPHENE_POINT_INIT(float(w.get_width() * 0.45), float(w.get_height() * 0.6));
            graphene_point_t out;
            if (gtk_widget_compute_point(w.gobj(), root.gobj(), &inside, &out)) found = Point{out.x, out.y};
            return;
        }
        for (auto* c = w.get_first_child(); c; c = c->get_next_sibling()) walk(*c);
    };
    walk(root);
    return found;
}

// The box has no children, so its height comes from the class: both classes used with it set a
// min-height of 1px.
Gtk::Widget* rule(const char* cssClass) {
    auto* r = Gtk::make_managed<Gtk::Box>();
    r->add_css_class(cssClass);
    return r;
}

// What one frame shows besides the three base items.
struct Scene {
    // Becomes part of the file name, after the scene's position in the table.
    const char* name;
    bool asked;                      // the user's "@grok is this ready?"
    bool answered;                   // Grok's answer
    bool welcomed;                   // Gemini's welcome and greeting
    std::vector<std::string> room;
    std::set<std::string> writing;
    bool takeover;                   // the bar offers to open the page
    bool addOpen;
    const char* input;
    std::optional<Pointer> pointer;
};

// The table's order is the order of the files, so inserting a row renumbers the ones after it. The
// three flags after the name build on each other: an answer needs its question, and the welcome
// follows both. "tap" is "spot" with a pointer added.
const std::vector<Scene>& scenes() {
    static const std::vector<Scene> table = {
        {"spot", false, false, false, {}, {}, true, false, "", std::nullopt},
        {"tap", false, false, false, {}, {}, true, false, "", Pointer{{478, 503}, "Open"}},
        {"ask", true, false, false, {"grok"}, {"grok"}, false, false, "", std::nullopt},
        {"answer", true, true, false, {"grok"}, {}, false, false, "", std::nullopt},
        {"reply", true, true, false, {"grok"}, {}, false, false, "@grok ", Pointer{{252, 412}, "Reply"}},
        {"add", true, true, false, {"grok"}, {}, false, true, "", Pointer{{348, 156}, "Gemini"}},
        {"welcome", true, true, true, {"grok", "gemini"}, {}, false, false, "", std::nullopt},
    };
    return table;
}

AskedAnswer answer(const char* id, const char* who, const char* text, double seconds) {
    return AskedAnswer::contextAnswer(id, who, text, at(seconds), "the conversation");
}

// The story's chat: the merged items as a fixed chat, drawn still.
Gtk::Widget* chat(const std::vector<ChatItem>& items, const std::vector<AskedAnswer>& answers,
                  const std::vector<RoomEvent>& events) {
    CoreEngine& engine = appEngine();
    auto merged = ChatLog::merge(items, answers, events, {}, std::chrono::system_clock::now(), ChatLog::Wording::of(engine));
    auto model = std::make_shared<ChatModel>(merged, coveredHeight);
    ChatOverlay::Options options;
    // The picture shows one moment, so the chat is asked to hold still.
    options.still = true;
    // The overlay receives the model by reference; this gives it a share of the ownership, because
    // the local pointer is gone when the function returns and the widget is drawn later.
    options.owner = model;
    return Gtk::make_managed<ChatOverlay>(*model, std::weak_ptr<Session>(), &engine, options);
}

}  // namespace

// Two digits keep the files in story order when sorted by name: 1 and "spot" give "01-spot.png".
// The buffer has room for any int with its dash and terminator.
std::string fileName(int number, const std::string& name) {
    char prefix[16];
    std::snprintf(prefix, sizeof prefix, "%02d-", number);
    return prefix + name + ".png";
}

Gtk::Widget* inputLine(const std::string& text) {
    installStyle();
    auto* column = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL);
    column->add_css_class("story-input");
    column->append(*rule("story-rule"));
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
    row->add_css_class("story-input-row");
    auto* prompt = Gtk::make_managed<Gtk::Label>(">");
    prompt->add_css_class("story-prompt");
    row->append(*prompt);
    auto* typed = Gtk::make_managed<Gtk::Label>(text);
    typed->add_css_class("story-typed");
    typed->set_visible(!text.empty());  // an empty label would add a second gap before the cursor
    row->append(*typed);
    auto* cursor = Gtk::make_managed<Gtk::Box>();
    cursor->add_css_class("story-cursor");
    // An empty box has no size of its own, so the cursor's size is requested here.
    cursor->set_size_request(7, 15);
    cursor->set_valign(Gtk::Align::CENTER);
    row->append(*cursor);
    column->append(*row);
    column->append(*rule("story-rule"));
    return column;
}

// Stacks tab strip, divider, optional room row, chat, input line and bar in one column, then lays
// the list and the pointer over it. `room` decides here only whether the row is shown and how tall
// the chat is; RoomRow gets just the chat's key, and frames stores the same list in
// RoomStore::picture beforehand.
Gtk::Widget* window(Gtk::Widget* chatView, const std::vector<std::string>& room, const std::string& input,
                    Gtk::Widget* bar, bool addOpen, std::optional<Pointer> pointer) {
    installStyle();
    AppState& app = AppState::shared();
    auto* column = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL);
    column->add_css_class("story-column");
    column->append(*Gtk::make_managed<TabStrip>(app.windowContext(), true));
    column->append(*rule("story-divider"));
    if (!room.empty()) column->append(*Gtk::make_managed<RoomRow>(chatKey, true));
    column->append(*Gtk::make_managed<BottomFrame>(*chatView, width, room.empty() ? chatHeight : chatHeightUnderRoom));
    column->append(*inputLine(input));
    bar->set_size_request(width, -1);
    column->append(*bar);

    auto* layers = Gtk::make_managed<Gtk::Overlay>();
    layers->add_css_class("story-window");
    // Cuts the column off at the rounded corners that the window's class defines.
    layers->set_overflow(Gtk::Overflow::HIDDEN);
    layers->set_child(*column);
    if (addOpen) {
        auto* list = Gtk::make_managed<AddToChatList>(chatKey, RoomStore::shared());
        // The list sits in a box of its own so that the box can clip it to rounded corners and
        // carry the shadow.
        auto* clip = Gtk::make_managed<Gtk::Box>();
        clip->add_css_class("story-add");
        clip->set_overflow(Gtk::Overflow::HIDDEN);
        clip->append(*list);
        layers->add_overlay(*Gtk::make_managed<Placed>(*clip, [] { return Point{addLeft, addTop}; }, addScale));
    }
    // Added after the list, so the pointer is drawn on top of it.
    if (pointer) {
        auto* arrow = Gtk::make_managed<Gtk::Image>();
        arrow->set_from_icon_name("tarvish-cursorarrow-symbolic");
        arrow->add_css_class("story-pointer");
        const Pointer at = *pointer;
        // The label named by the pointer is looked for at each allocation, so the arrow follows
        // the layout. In "tap" it lands on the label "Open"; if none is found, it falls back to
        // (478, 503). A pointer without a target uses its fixed point.
        layers->add_overlay(*Gtk::make_managed<Placed>(
            *arrow, [layers, at] { return at.target ? pointInLabel(*layers, at.target).value_or(at.at) : at.at; }, 1));
    }
    return layers;
}

std::vector<Frame> frames() {
    AppState& app = AppState::shared();
    ProcessMode::setPicturesOnly(true);
    GuestKeys::picture = std::map<std::string, bool>{{"chatgpt", true}, {"grok", true}, {"gemini", true}};
    // The session is registered first, then listed and made active under the same id, which the
    // bar entries below use too.
    GridPicture::registerSession(app.windowContext(), sessionId, folderName);
    app.order.set({sessionId});
    app.activeId.set(sessionId);

    const std::vector<ChatItem> baseItems{
        {"u0", ChatItem::You{"Add a yearly plan to the pricing page."}, at(0)},
        {"w0", ChatItem::Work{{{"s0", "Edited pricing.tsx", "", false}, {"s1", "Started the dev server", "", false}}}, at(5)},
        {"c0",
         ChatItem::Claude{"Done: monthly and yearly side by side, yearly shows the saving. It's running at localhost:3000.",
                          false},
         at(20)},
    };
    const ChatItem asked{"u1", ChatItem::You{"@grok is this ready?"}, at(40)};
    AskedAnswer grok = answer("g1", "grok:grok-4.7",
                              "Almost. The yearly price rounds to $95.99 on small screens \u2014 check the formatter "
                              "before you ship.",
                              42);
    // Ties the answer to the last base item by its id, and forPrompt repeats the text of `asked`.
    // If either of those changes, these two lines must follow.
    grok.after = "c0";
    grok.forPrompt = "@grok is this ready?";
    const AskedAnswer gemini = answer("m1", "gemini:gemini-4-carbon",
                                      "Hi! Caught up: yearly plan added, Grok spotted the rounding. Happy to help.", 61);
    // One second before Gemini's greeting at 61, so the welcome comes first in time.
    const RoomEvent welcome{"e1", "welcome", "gemini", at(60), std::nullopt};
    const BarItem open = GridPicture::item("o", "Open localhost:3000", "link", "openUrl", "url", "http://localhost:3000",
                                           "contextual");
    const Takeover offer =
        GridPicture::takeover("t1", "preview", "http://localhost:3000", "Open localhost:3000?", "Open", {open});

    std::vector<Frame> out;
    for (const Scene& scene : scenes()) {
        // Copies the sample data and the scene into the closure, because it runs after this
        // function has returned and its locals are gone. AppState is the shared instance and is
        // held by reference.
        out.push_back({scene.name, [=, &app] {
                           // The shared values are written for every scene, also when empty or
                           // false, so nothing from the frame before is left over.
                           RoomStore::picture = scene.room;
                           RoomStore::pictureWriting = scene.writing;
                           AddToChatSwitch::pictureOn = scene.addOpen;
                           // A fresh model each time: a scene without a takeover thereby replaces
                           // the entry that still offered one. The entry is stored before the
                           // BarView is made.
                           BarModel bar;
                           bar.sessionId = sessionId;
                           bar.claudeSessionId = "story";
                           bar.claudeActive = true;
                           if (scene.takeover) bar.takeover = offer;
                           app.bars.setEntry(sessionId, bar);

                           // Works on a copy, so the scene's question is not added to the captured
                           // base items.
                           std::vector<ChatItem> items = baseItems;
                           std::vector<AskedAnswer> answers;
                           std::vector<RoomEvent> events;
                           if (scene.asked) items.push_back(asked);
                           if (scene.answered) answers.push_back(grok);
                           if (scene.welcomed) {
                               answers.push_back(gemini);
                               events.push_back(welcome);
                           }
                           // The bar is built after the shared state above is in place, and window
                           // then becomes the owner of both the bar and the chat by adding them to
                           // its column.
                           auto* barView = Gtk::make_managed<BarView>(app.sessionContext(), app.activityPill(), app.ui(sessionId), false, true);
                           return window(chat(items, answers, events), scene.room, scene.input, barView, scene.addOpen,
                                         scene.pointer);
                       }});
    }
    return out;
}

bool render(const std::string& folder, std::ostream& out) {
    // Returns before any shared state is changed; without a display no widget could be made.
    if (!Gdk::Display::get_default()) return false;
    ProcessMode::setPicturesOnly(true);
    // Stills: the bar's face neither floats nor blinks, and nothing fades in.
    if (auto settings = Gtk::Settings::get_default()) settings->property_gtk_enable_animations() = false;
    // A folder that cannot be made is not reported here: the frames' writes fail instead.
    g_mkdir_with_parents(folder.c_str(), 0755);
    bool all = true;
    int number = 0;
    for (const Frame& frame : frames()) {
        // The number is raised before its first use, so files start at 01. It also advances past a
        // frame that could not be written, which keeps each number tied to its scene.
        const std::string path = Glib::build_filename(folder, fileName(++number, frame.name));
        // The view is built right here and saved before the next one starts. A failed frame is
        // remembered in `all`, but the remaining frames are still drawn.
        if (PictureRenderer::render(frame.view(), width, height, path)) out << "wrote " << path << std::endl;
        else all = false;
    }
    return all;
}

// The argument is a folder, not a file. It can be dereferenced because the flag's row asks for one
// value.
ModeResult renderMode(const ModeCall& call) { return render(*call.after(), std::cout); }

}  // namespace tarvish::StoryPicture
