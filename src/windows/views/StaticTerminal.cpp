/*
 * Draws a still imitation of a terminal out of labels and boxes, with no session behind it. The
 * constructor stacks the given lines, then a dialog if there is one, then a stretching spacer, and
 * last an input box when one applies. Line colours and the bullet come from GridPicture, while
 * dialog and prompt colours are set here.
 */
#include "windows/views/StaticTerminal.hpp"

#include <glibmm/markup.h>
#include <gtkmm/box.h>
#include <gtkmm/label.h>

#include "windows/GridPicture.hpp"

namespace tarvish {
namespace {

// These go unescaped into the markup that text builds, so each has to be a colour Pango can read.
constexpr const char* dialogTitle = "#EDEDED";
constexpr const char* dialogText = "#CCCCCC";
constexpr const char* dialogChoice = "#9DB6FF";
constexpr const char* promptColour = "#8E8E8E";
constexpr int leading = 12;
constexpr int topAndBottom = 8;

// One line of text in a colour, never wrapped; an empty text keeps a blank so the row keeps its
// height.
Gtk::Label* text(const std::string& s, const std::string& colour, bool bold = false) {
    // The text is escaped before it enters the markup, so a line with < or & shows as written
    // instead of breaking the span.
    auto* label = Gtk::make_managed<Gtk::Label>();
    const std::string shown = s.empty() ? " " : s;
    label->set_markup("<span foreground=\"" + colour + "\"" + (bold ? " weight=\"bold\"" : "") + ">" +
                      Glib::Markup::escape_text(shown) + "</span>");
    label->set_single_line_mode(true);
    label->set_ellipsize(Pango::EllipsizeMode::END);
    label->set_xalign(0);
    label->add_css_class("still-text");
    return label;
}

}  // namespace

// A dialog takes the place of the input box. With claude set, an empty dialog gives the input box
// and a non-empty one gives only the dialog; without claude and without a dialog, neither appears.
StaticTerminal::StaticTerminal(std::vector<std::string> lines, std::vector<std::string> dialog, bool claude,
                               bool focused)
{
    add_css_class("still-terminal");
    add_css_class("charcoal");
    // EXTERNAL lets the column be taller than the view without a scrollbar and without forcing the
    // view to grow, so surplus lines are cut off.
    set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::EXTERNAL);
    set_hexpand(true);
    set_vexpand(true);
    set_overflow(Gtk::Overflow::HIDDEN);
    auto* column = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL);
    column->set_margin_start(leading);
    column->set_margin_top(topAndBottom);
    column->set_margin_bottom(topAndBottom);
    column->set_vexpand(true);
    for (const auto& line : lines) column->append(*makeLine(line, claude));
    // The column owns the box; dialogBox_ only points at it.
    if (!dialog.empty()) column->append(*(dialogBox_ = makeDialog(dialog)));
    auto* spacer = Gtk::make_managed<Gtk::Box>();
    // Takes up the free height and so pushes the input box to the bottom edge.
    spacer->set_vexpand(true);
    column->append(*spacer);
    if (dialog.empty() && claude) column->append(*(inputBox_ = makeInputBox(focused)));
    column->add_css_class("charcoal");
    set_child(*column);
}

Gtk::Widget* StaticTerminal::makeLine(const std::string& line, bool claude) {
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL);
    // The width is left open; the height is a minimum that keeps short and empty lines on the same
    // pitch.
    row->set_size_request(-1, lineHeight);
    const std::string colour = GridPicture::lineColour(line, claude);
    const std::string bullet = GridPicture::bullet;
    // A search limited to position 0 tests for a prefix. A line that starts with the bullet
    // becomes two labels, so the sign can have its own colour; the rest of the line is cut by the
    // bullet's length in bytes.
    if (line.rfind(bullet, 0) == 0) {
        auto* sign = text(bullet, GridPicture::bulletColour(line));
        // A label that may be shortened can shrink to an ellipsis in a narrow row; the sign has to
        // stay whole while the text beside it gives way.
        sign->set_ellipsize(Pango::EllipsizeMode::NONE);
        row->append(*sign);
        row->append(*text(line.substr(bullet.size()), colour));
    } else {
        row->append(*text(line, colour));
    }
    for (auto* c = row->get_first_child(); c; c = c->get_next_sibling()) c->set_valign(Gtk::Align::CENTER);
    return row;
}

// The first line is the bold title. The selected choice's colour wins over both others, but
// boldness depends on position alone.
Gtk::Widget* StaticTerminal::makeDialog(const std::vector<std::string>& dialog) {
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL);
    box->add_css_class("still-dialog");
    bool first = true;
    for (const auto& line : dialog) {
        std::string colour = first ? dialogTitle : dialogText;
        if (line.rfind(GridPicture::selectedChoice, 0) == 0) colour = dialogChoice;
        box->append(*text(line, colour, first));
        first = false;
    }
    return box;
}

Gtk::Widget* StaticTerminal::makeInputBox(bool focused) {
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL);
    box->add_css_class("still-input");
    auto* prompt = text("> ", promptColour);
    prompt->set_valign(Gtk::Align::CENTER);
    box->append(*prompt);
    // The cursor exists only in a focused picture; otherwise cursor_ is left untouched.
    if (focused) {
        auto* cursor = Gtk::make_managed<Gtk::Box>();
        cursor->add_css_class("still-cursor");
        cursor->set_valign(Gtk::Align::CENTER);
        box->append(*cursor);
        cursor_ = cursor;
    }
    return box;
}

}  // namespace tarvish
