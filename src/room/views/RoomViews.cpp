/*
 * Builds the GTK widgets for the guests in a chat and for the parts of a share. RoomLook turns a
 * chat key, an answer or a list of parts into plain values (words, colours, button titles), and
 * the constructors lay these out with shared helpers for text, dots and colours known only at run
 * time. RoomRow subscribes to the room store and rebuilds itself on its signals; the other views
 * are laid out once, when constructed. A click runs the owner's callback, asks the store to let a
 * guest leave, or opens the sheet of a share.
 */
#include "room/views/RoomViews.hpp"

#include <gtkmm/cssprovider.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/eventcontrollerkey.h>
#include <gtkmm/image.h>
#include <gtkmm/scrolledwindow.h>

#include <cmath>

#include "kit/Palette.hpp"
#include "kit/views/KitSupport.hpp"
#include "platform/views/Colour.hpp"
#include "platform/views/StyleSheet.hpp"
#include "room/RoomLook.hpp"
#include "room/RoomStore.hpp"

namespace tarvish {

namespace {

constexpr const char* sheetFill = "#1D1F24";
constexpr const char* partText = "#C9CDD6";
constexpr const char* listText = "#D8DAE0";
constexpr int sheetWidth = 520;
constexpr int sheetScrollHeight = 320;
constexpr double chipFillAlpha = 0.75;

// The qualified tarvish::css is the colour converter; a plain css would find this function of the
// same name first. The chip button's hover and active rules tint through background-image, because
// paint() sets background-color at a higher priority and would hide a colour change made here.
std::string css() {
    const std::string dim = tarvish::css(Palette::dim);
    return ".room-row { background-color: " + tarvish::css(Palette::charcoal) + "; border-bottom: 1px solid " +
           tarvish::css(Palette::divider) + "; padding: 7px 14px; }\n"
           "button.room-leave { background: rgba(255,255,255,0.07); border: none; box-shadow: none; border-radius: 9px;"
           " padding: 0 6px; min-height: 18px; min-width: 0; color: " + dim + "; font-size: 10.5px; font-weight: 500; }\n"
           "button.room-chip-button { border: none; box-shadow: none; background-image: none; border-radius: 11px; padding: 0 10px; min-height: 22px;"
           " min-width: 0; color: white; font-size: 11.5px; font-weight: 600; transition: all 120ms ease-out; }\n"
           "button.room-chip-button:hover { box-shadow: inset 0 0 0 1px rgba(255,255,255,0.10);"
           " background-image: linear-gradient(rgba(255,255,255,0.07), rgba(255,255,255,0.07)); }\n"
           "button.room-chip-button:active { background-image: linear-gradient(rgba(0,0,0,0.18), rgba(0,0,0,0.18)); }\n"
           ".room-chip { border-radius: 999px; padding: 5px 6px 5px 12px; }\n"
           "button.share-line { background: none; border: none; box-shadow: none; padding: 1px 0; min-height: 0; color: " + dim + "; }\n"
           ".shared-sheet { background-color: " + std::string(sheetFill) + "; border-radius: 12px;"
           " border: 0.75px solid rgba(255,255,255,0.10); padding: 14px; }\n"
           ".shared-parts { background-color: rgba(0,0,0,0.35); border-radius: 8px; }\n"
           "button.shared-close { background: rgba(255,255,255,0.06); border: none; box-shadow: none; background-image: none; border-radius: 11px;"
           " min-width: 22px; min-height: 22px; padding: 0; color: " + dim + "; }\n"
           "popover.room-popover > contents { padding: 0; background: none; box-shadow: none; border: none; }\n"
           ".details-list { padding: 12px; }\n";
}

// Called by each constructor below and by LeaveChip::chip, so an owner can create any of these
// views without preparing the style first.
void installStyle() { StyleSheet::install("room", [] { return css(); }, {.barIcons = true}); }

// Filled by position at the call sites, so the order of the fields matters: {12, weight, colour,
// true, false, 5} means fixed width, not italic, with a gap of 5.
struct Look {
    double size = 12;
    PangoWeight weight = PANGO_WEIGHT_NORMAL;
    std::string colour = Palette::text;
    bool mono = false;
    bool italic = false;
    double lineGap = 0;  // points between lines
};

// The range is set before the insert because the list takes ownership of the attribute; the caller
// must neither free nor reuse it afterwards.
void addAttr(PangoAttrList* list, PangoAttribute* attr, guint start, guint end) {
    attr->start_index = start;
    attr->end_index = end;
    pango_attr_list_insert(list, attr);
}

// Attributes for one run of the text; the text itself is never read as markup.
void style(PangoAttrList* list, const Look& look, guint start = 0, guint end = PANGO_ATTR_INDEX_TO_TEXT_END) {
    // Absolute sizes are in device units times PANGO_SCALE (1024), so a size of 12 becomes 12288
    // and isn't scaled by the font resolution.
    addAttr(list, pango_attr_size_new_absolute(static_cast<int>(look.size * PANGO_SCALE)), start, end);
    addAttr(list, pango_attr_weight_new(look.weight), start, end);
    const GdkRGBA c = rgba(look.colour);
    // Pango wants 16-bit channels: 0 to 1 becomes 0 to 65535. The alpha of the colour is dropped
    // here, so text is drawn opaque whatever the colour says.
    addAttr(list, pango_attr_foreground_new(static_cast<guint16>(c.red * 65535), static_cast<guint16>(c.green * 65535),
                                            static_cast<guint16>(c.blue * 65535)),
            start, end);
    if (look.mono) addAttr(list, pango_attr_family_new("Monospace"), start, end);
    if (look.italic) addAttr(list, pango_attr_style_new(PANGO_STYLE_ITALIC), start, end);
    // An absolute line height replaces the font's own, so 1.2 times the size stands in for the
    // normal line and the gap is added to it: size 12 with gap 5 gives 12 * 1.2 + 5 = 19.4. With
    // no gap the font's height is left alone.
    if (look.lineGap > 0)
        addAttr(list, pango_attr_line_height_new_absolute(static_cast<int>((look.size * 1.2 + look.lineGap) * PANGO_SCALE)), start, end);
}

// Returns a managed label, which belongs to the container it is appended to. The text goes in
// through set_text, so "<b>" shows as those three characters.
Gtk::Label* label(const std::string& text, const Look& look) {
    auto* l = Gtk::make_managed<Gtk::Label>();
    l->set_text(text);
    l->set_xalign(0);
    PangoAttrList* list = pango_attr_list_new();
    style(list, look);
    gtk_label_set_attributes(l->gobj(), list);
    // The label holds its own reference to the list, so ours is dropped here; without this each
    // label would leak one list.
    pango_attr_list_unref(list);
    return l;
}

// Two runs in one label: the lead, then the rest.
Gtk::Label* twoRuns(const std::string& lead, const Look& leadLook, const std::string& rest, const Look& restLook) {
    auto* l = Gtk::make_managed<Gtk::Label>();
    l->set_text(lead + rest);
    l->set_xalign(0);
    l->set_wrap(true);
    PangoAttrList* list = pango_attr_list_new();
    // Pango counts in bytes, as std::string::size() does, so the runs meet exactly even when the
    // lead has multi-byte characters: "é:" is two characters but ends at index 3.
    style(list, leadLook, 0, static_cast<guint>(lead.size()));
    style(list, restLook, static_cast<guint>(lead.size()), PANGO_ATTR_INDEX_TO_TEXT_END);
    gtk_label_set_attributes(l->gobj(), list);
    pango_attr_list_unref(list);
    return l;
}

Gtk::Widget* dot(const std::string& hex, int size, double alpha = 1) {
    auto* d = Gtk::make_managed<Gtk::DrawingArea>();
    d->set_content_width(size);
    d->set_content_height(size);
    // Centred so that a taller row doesn't stretch the area; the radius takes the smaller side in
    // any case, which keeps the circle inside it.
    d->set_valign(Gtk::Align::CENTER);
    // The colour is parsed once and captured by value, since the draw function runs long after
    // this call has returned. The alpha argument multiplies the colour's own.
    d->set_draw_func([c = rgba(hex), alpha](const Cairo::RefPtr<Cairo::Context>& cr, int w, int h) {
        cr->arc(w / 2.0, h / 2.0, std::min(w, h) / 2.0, 0, 2 * M_PI);
        cr->set_source_rgba(c.red, c.green, c.blue, c.alpha * alpha);
        cr->fill();
    });
    return d;
}

// A widget's own background colour (the guests' colours differ per chip).
void paint(Gtk::Widget& w, const std::string& hex, double alpha) {
    const GdkRGBA c = rgba(hex);
    char rule[160];
    std::snprintf(rule, sizeof rule, "* { background-color: rgba(%d,%d,%d,%.2f); }", static_cast<int>(c.red * 255),
                  static_cast<int>(c.green * 255), static_cast<int>(c.blue * 255), alpha);
    auto provider = Gtk::CssProvider::create();
    provider->load_from_data(rule);
    // The provider is attached to this widget's own style context, so the "*" rule colours neither
    // its children nor other chips. One step above the application priority lets it win over the
    // shared sheet.
    w.get_style_context()->add_provider(provider, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
}

// Lays out the dot and the two-run text only. The chip's constructor appends its buttons to the
// returned box, so they land to the right of the text.
Gtk::Box* chipBox(const RoomLook::Chip& chip) {
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
    box->add_css_class("room-chip");
    paint(*box, chip.fill, chipFillAlpha);
    box->append(*dot(chip.dot, 6));
    auto* text = twoRuns(chip.lead, {12, PANGO_WEIGHT_SEMIBOLD, chip.label}, chip.text, {12, PANGO_WEIGHT_NORMAL, "#FFFFFF"});
    text->set_valign(Gtk::Align::CENTER);
    box->append(*text);
    return box;
}

}  // namespace

// --- The room row ---

RoomRow::RoomRow(const std::string& chatKey, bool) : Gtk::Box(Gtk::Orientation::HORIZONTAL, 10), key_(chatKey) {
    installStyle();
    add_css_class("room-row");
    // Membership and writing marks arrive on two separate signals, and both lead to the same full
    // rebuild, which itself skips the work when nothing visible differs.
    auto again = [this](const auto&) { rebuild(); };
    watches_.push_back(RoomStore::shared().changes.subscribe(again));
    watches_.push_back(RoomStore::shared().writing.subscribe(again));
}

RoomRow::~RoomRow() {
    // The subscriptions hold a bare `this`, so they must end before the row does; otherwise the
    // next signal from the shared store would call into a destroyed widget.
    for (auto& c : watches_) c.disconnect();
}

// Asks for the members afresh, turns what they show into one string and compares it with the last
// one; only a difference clears the row and builds it again.
void RoomRow::rebuild() {
    const auto members = RoomLook::members(key_);
    std::string shown;
    // One line per guest, such as "a-Ann#FF0000" while idle and "a+Ann#FF0000" while writing.
    // Something new that the row draws from a member has to be added here too, or a change in it
    // alone would not be redrawn.
    for (const auto& m : members) shown += m.id + (m.writing ? "+" : "-") + m.name + m.dot + "\n";
    // The child check lets an empty room through: its string is "" and equals the initial shown_,
    // yet the row still has to be hidden below.
    if (shown == shown_ && get_first_child()) return;
    shown_ = shown;
    while (auto* child = get_first_child()) remove(*child);
    set_visible(!members.empty());
    if (members.empty()) return;
    append(*label(RoomLook::roomLead, {11.5, PANGO_WEIGHT_NORMAL, Palette::dim}));
    for (const auto& m : members) {
        auto* group = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 5);
        group->set_valign(Gtk::Align::CENTER);
        group->append(*dot(m.dot, 7));
        group->append(*label(m.name, {11.5, PANGO_WEIGHT_MEDIUM, Palette::text}));
        if (m.writing) group->append(*label(RoomLook::writingMark, {11, PANGO_WEIGHT_NORMAL, Palette::dim}));
        auto* leave = Gtk::make_managed<Gtk::Button>(RoomLook::leaveLabel);
        leave->add_css_class("room-leave");
        leave->set_tooltip_text(m.leaveTip);
        leave->set_valign(Gtk::Align::CENTER);
        leave->set_focus_on_click(false);
        leave->set_cursor("pointer");
        // Captures copies of the key and the id, because `members` is local to this call and is
        // gone by the time of a click.
        leave->signal_clicked().connect([key = key_, id = m.id] { RoomStore::shared().leave(key, id); });
        group->append(*leave);
        append(*group);
    }
}

// --- Chips ---

Gtk::Button* LeaveChip::chip(const std::string& title, const std::string& colour, std::function<void()> action) {
    installStyle();
    auto* b = Gtk::make_managed<Gtk::Button>(title);
    b->add_css_class("room-chip-button");
    paint(*b, colour, 1);
    b->set_valign(Gtk::Align::CENTER);
    b->set_focus_on_click(false);
    b->set_cursor("pointer");
    b->signal_clicked().connect([action = std::move(action)] {
        if (action) action();
    });
    return b;
}

HandChip::HandChip(const AskedAnswer& answer, std::function<void()> speak) : Gtk::Box(Gtk::Orientation::HORIZONTAL) {
    installStyle();
    const auto look = RoomLook::hand(answer);
    auto* box = chipBox(look);
    // Reads the first title without a check, so RoomLook::hand must supply at least one button.
    auto* button = LeaveChip::chip(look.buttons.front(), look.chip, std::move(speak));
    if (look.tip) button->set_tooltip_text(*look.tip);
    box->append(*button);
    append(*box);
}

LeaveChip::LeaveChip(const AskedAnswer& answer, std::function<void()> stay, std::function<void()> letGo)
    : Gtk::Box(Gtk::Orientation::HORIZONTAL) {
    installStyle();
    const auto look = RoomLook::leave(answer);
    auto* box = chipBox(look);
    // The order is fixed: title 0 goes with stay and title 1 with letGo. RoomLook::leave must
    // supply both, as neither index is checked.
    box->append(*chip(look.buttons[0], look.chip, std::move(stay)));
    box->append(*chip(look.buttons[1], look.chip, std::move(letGo)));
    append(*box);
}

// --- Shares ---

SharedSheet::SharedSheet(const std::vector<SharedPart>& parts, std::function<void()> close, bool still, CoreEngine& engine)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 10) {
    installStyle();
    add_css_class("shared-sheet");
    // Fixes the minimum width only; -1 leaves the height to the content.
    set_size_request(sheetWidth, -1);
    const auto sheet = RoomLook::sheet(parts, engine);

    auto* header = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
    auto* titles = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 3);
    titles->set_hexpand(true);
    auto* headline = label(sheet.headline, {13, PANGO_WEIGHT_SEMIBOLD, Palette::text});
    headline->set_wrap(true);
    titles->append(*headline);
    if (sheet.note) {
        auto* note = label(*sheet.note, {12, PANGO_WEIGHT_NORMAL, Palette::dim});
        note->set_wrap(true);
        titles->append(*note);
    }
    header->append(*titles);
    auto* closeButton = Gtk::make_managed<Gtk::Button>();
    auto* x = Gtk::make_managed<Gtk::Image>();
    Kit::setSymbol(*x, "xmark");
    x->set_pixel_size(10);
    closeButton->set_child(*x);
    closeButton->add_css_class("shared-close");
    closeButton->set_tooltip_text("Close");
    closeButton->set_valign(Gtk::Align::START);
    closeButton->set_cursor("pointer");
    // The button and the Escape handler each keep their own copy of `close`, so they work after
    // the constructor's argument is gone.
    closeButton->signal_clicked().connect([close] {
        if (close) close();
    });
    header->append(*closeButton);
    append(*header);

    auto* column = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 12);
    column->set_margin(10);
    for (const auto& block : sheet.blocks) {
        auto* one = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 4);
        if (block.label) one->append(*label(*block.label, {11, PANGO_WEIGHT_SEMIBOLD, Palette::dim}));
        auto* text = label(block.text, {11.5, PANGO_WEIGHT_NORMAL, partText, true});
        text->set_selectable(true);
        text->set_wrap(true);
        // Breaks inside a word when it has to, so a long path or an unbroken line of code can't
        // push the sheet wider.
        text->set_wrap_mode(Pango::WrapMode::WORD_CHAR);
        text->set_hexpand(true);
        one->append(*text);
        column->append(*one);
    }
    auto* area = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL);
    area->add_css_class("shared-parts");
    if (still) {
        area->append(*column);
    } else {
        auto* scroller = Gtk::make_managed<Gtk::ScrolledWindow>();
        scroller->set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
        scroller->set_overlay_scrolling(false);  // the scroll bar stays visible
        // The scroller grows with its content up to sheetScrollHeight and scrolls only beyond
        // that: parts 200 high take 200, parts 900 high take 320.
        scroller->set_propagate_natural_height(true);
        scroller->set_max_content_height(sheetScrollHeight);
        scroller->set_child(*column);
        area->append(*scroller);
    }
    append(*area);

    auto keys = Gtk::EventControllerKey::create();
    keys->signal_key_pressed().connect(
        [close](guint key, guint, Gdk::ModifierType) {
            // False passes other keys on, so copying the selected text still works; true marks
            // Escape as handled.
            if (key != GDK_KEY_Escape) return false;
            if (close) close();
            return true;
        },
        false);
    add_controller(keys);
}

ShareLine::ShareLine(const std::string& text, std::vector<SharedPart> parts, bool still, CoreEngine* engine)
    : parts_(std::move(parts)), still_(still), engine_(engine) {
    installStyle();
    add_css_class("share-line");
    set_hexpand(true);
    auto* column = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 1);
    column->set_halign(Gtk::Align::CENTER);
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 4);
    row->set_halign(Gtk::Align::CENTER);
    auto* icon = Gtk::make_managed<Gtk::Image>();
    Kit::setSymbol(*icon, "doc");
    icon->set_pixel_size(9);
    row->append(*icon);
    auto* line = label(text, {11, PANGO_WEIGHT_NORMAL, Palette::dim});
    line->set_wrap(true);
    line->set_justify(Gtk::Justification::CENTER);
    row->append(*line);
    column->append(*row);
    // Reads the member, not the parameter: `parts` was moved from in the initialiser list.
    if (auto note = RoomLook::lineNote(parts_)) {
        auto* n = label(*note, {10.5, PANGO_WEIGHT_NORMAL, Palette::dim, false, true});
        n->set_ellipsize(Pango::EllipsizeMode::END);
        n->set_lines(1);
        n->set_halign(Gtk::Align::CENTER);
        column->append(*n);
    }
    set_child(*column);
    if (auto tip = RoomLook::lineTip(parts_)) set_tooltip_text(*tip);
    set_cursor("pointer");
    // GTK checks for children left before the C++ side is told: the popover goes with the line.
    signal_destroy().connect([this] {
        if (popover_ && popover_->get_parent()) popover_->unparent();
    });
    signal_clicked().connect([this] {
        // Without parts or an engine the line stays plain text and a click opens nothing.
        // SharedSheet takes the engine by reference, so the null check has to come before it is
        // built.
        if (parts_.empty() || !engine_) return;
        // The popover and its sheet are built on the first click and kept for later ones. The
        // close callback may hold `this` because the line owns the popover.
        if (!popover_) {
            popover_ = std::make_unique<Gtk::Popover>();
            popover_->add_css_class("room-popover");
            popover_->set_position(Gtk::PositionType::TOP);
            popover_->set_autohide(true);
            popover_->set_parent(*this);
            popover_->set_child(*Gtk::make_managed<SharedSheet>(parts_, [this] { popover_->popdown(); }, still_, *engine_));
        }
        popover_->popup();
    });
}

ShareLine::~ShareLine() {
    // Covers a line deleted without the destroy handler having run; if it did run, the parent is
    // already gone and the check skips a second unparent.
    if (popover_ && popover_->get_parent()) popover_->unparent();
}

// False before the first click too, when no popover exists yet.
bool ShareLine::open() const { return popover_ && popover_->get_visible(); }

DetailsList::DetailsList(const std::string& details) {
    installStyle();
    add_css_class("details-list");
    set_text(details);
    set_xalign(0);
    set_selectable(true);
    set_wrap(true);
    PangoAttrList* list = pango_attr_list_new();
    style(list, {12, PANGO_WEIGHT_NORMAL, listText, true, false, 5});
    gtk_label_set_attributes(gobj(), list);
    pango_attr_list_unref(list);
}

}  // namespace tarvish
