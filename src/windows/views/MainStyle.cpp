/*
 * Builds the main window's style sheet as one text, rule by rule, and hands it to StyleSheet to
 * install. Colours come from the shared palette, the constants below and a few values written
 * straight into the rules. The order of the rules matters: where two selectors weigh the same, the
 * later one wins, and several states here rely on that. The still pictures use the same sheet, so
 * a change here shows in them as well.
 */
#include "windows/views/MainStyle.hpp"

#include "kit/Palette.hpp"
#include "platform/views/Colour.hpp"
#include "platform/views/StyleSheet.hpp"
#include "windows/GridLayout.hpp"

namespace tarvish::MainStyle {
namespace {

// The bar's widget kit colours, shared by every window.
using Palette::charcoal;
using Palette::dim;
using Palette::divider;
using Palette::text;

constexpr const char* stripBackground = "#1A1A1A";
constexpr const char* gridBackground = "#1A1A1A";
constexpr const char* tabHover = "#242424";
// The new-project button spells out this same colour in its own rule, as the projects menu does
// with #242424, so a change here does not reach them.
constexpr const char* tabSelected = "#2C2C2C";
constexpr const char* tabGridFocused = "#34363C";
constexpr const char* activeDot = Palette::attention;
constexpr const char* switchOnBackground = "#24304A";
constexpr const char* switchOnText = "#9DB6FF";
constexpr const char* switchOffBackground = "#242424";
// The window's frame without a compositor, in the theme's colours.
constexpr const char* frameEdge = "#1B1B1B";
// Counted from the window's outer edge, the border takes the first pixel. The outline, 3 wide at
// an offset of -4, covers pixels 2 to 4, and the last pixel of the 4 pixel padding shows the edge
// colour again, which makes a frame of 5 pixels.
constexpr const char* frameRing = "#2D2D2D";
constexpr const char* frameRingBackdrop = "#353535";

}  // namespace

// Inside this namespace the name css means this function, which hides the colour helper of the
// same name; that is why every colour below is written with tarvish::css.
std::string css() {
    std::string s;
    // Appends one rule and a line break, so ".tab-title.strong" with "font-weight: 600;" becomes
    // ".tab-title.strong { font-weight: 600; }". The body goes in as it is and must bring its own
    // semicolons.
    auto rule = [&s](const std::string& selector, const std::string& body) { s += selector + " { " + body + " }\n"; };
    // The content needs the .charcoal class as well: under solid-csd the window's own background
    // turns to the frame's edge colour.
    rule("window.tarvish-main, .charcoal", "background-color: " + tarvish::css(charcoal) + ";");
    // Without a compositor the theme frames the window with inset shadows; every frame then
    // shades each pixel of the window twice more, which costs a renderer without a graphics card
    // more than the terminal's text. The same frame drawn as lines: the edge, the ring inside
    // it (an outline drawn inwards), the edge's colour again under the ring.
    rule("window.tarvish-main.solid-csd",
         "box-shadow: none; border: 1px solid " + tarvish::css(frameEdge) + "; padding: 4px; background-color: " +
             tarvish::css(frameEdge) + "; outline: 3px solid " + tarvish::css(frameRing) + "; outline-offset: -4px;");
    // Only the ring changes colour when the window loses the focus; its width and offset still
    // come from the rule above.
    rule("window.tarvish-main.solid-csd:backdrop", "box-shadow: none; outline-color: " + tarvish::css(frameRingBackdrop) + ";");
    // Both minimums are set so that one class serves lines in either direction: an empty box is 1
    // pixel thick and its parent stretches it along the other way.
    rule(".divider", "background-color: " + tarvish::css(divider) + "; min-height: 1px; min-width: 1px;");
    rule(".tab-strip", "background-color: " + tarvish::css(stripBackground) + "; min-height: 38px;");
    rule(".tab",
         "min-height: 28px; padding: 0 12px; border-radius: 7px; background-color: transparent;");
    rule(".tab:hover", "background-color: " + tarvish::css(tabHover) + ";");
    // Weighs the same as the hover rule, so it has to follow it for a selected tab to keep its
    // colour under the pointer.
    rule(".tab.selected", "background-color: " + tarvish::css(tabSelected) + ";");
    rule(".tab.selected.grid-focused", "background-color: " + tarvish::css(tabGridFocused) + ";");
    rule(".tab-title", "font-size: 12px; font-weight: 400; color: " + tarvish::css(dim) + ";");
    rule(".tab.selected .tab-title", "color: " + tarvish::css(text) + ";");
    rule(".tab-title.strong", "font-weight: 600;");
    // A radius of half the side makes the square a circle; the window lights below do the same
    // with 12 and 6. The dot has no colour until it is waiting or active.
    rule(".tab-dot", "min-width: 6px; min-height: 6px; border-radius: 3px;");
    rule(".tab-dot.waiting", "background-color: " + tarvish::css(GridLayout::waitingColor) + ";");
    rule(".tab-dot.active", "background-color: " + tarvish::css(activeDot) + ";");
    // Plain buttons: none of the theme's own face shows through.
    rule("button.plain",
         "background: none; border: none; box-shadow: none; outline: none; padding: 0; min-height: 0; "
         "min-width: 0; color: " + tarvish::css(dim) + ";");
    // This and the new-tab rule weigh the same as button.plain and must stay after it, or its zero
    // minimums would win on a button with both classes. The close button is hidden by opacity, so
    // it keeps its room and the tab does not change width when it appears.
    rule("button.tab-close", "min-width: 16px; min-height: 16px; opacity: 0;");
    rule("button.tab-close image", "-gtk-icon-size: 9px;");
    rule(".tab:hover button.tab-close, .tab.selected button.tab-close", "opacity: 1;");
    rule("button.new-tab", "min-width: 28px; min-height: 26px; margin-right: 8px;");
    rule("button.new-tab image", "-gtk-icon-size: 12px;");
    rule("button.strip-switch",
         "min-height: 26px; padding: 0 10px; border-radius: 7px; background-color: " +
             tarvish::css(switchOffBackground) + "; color: " + tarvish::css(dim) + ";");
    rule("button.strip-switch.on",
         "background-color: " + tarvish::css(switchOnBackground) + "; color: " + tarvish::css(switchOnText) + ";");
    rule("button.strip-switch label", "font-size: 12px; font-weight: 500;");
    rule(".grid-background, .session-grid", "background-color: " + tarvish::css(gridBackground) + ";");
    // Only the border's colour fades; the change to the wider waiting border is not animated.
    rule(".grid-pane",
         "background-color: " + tarvish::css(charcoal) + "; border-radius: 8px; border: 1px solid rgba(255,255,255,0.06); "
         "transition: border-color 200ms ease-out;");
    rule(".grid-pane.focused", "border-color: rgba(255,255,255,0.22);");
    // The projects menu, the new-project button and the "My Projects" screen.
    rule("menubutton.projects-menu > button",
         "min-height: 26px; padding: 0 10px; border-radius: 7px; background: #242424; border: none; box-shadow: none; color: " +
             tarvish::css(dim) + ";");
    rule("menubutton.projects-menu label", "font-size: 12px; font-weight: 500;");
    rule("menubutton.projects-menu image", "-gtk-icon-size: 11px;");
    rule("menubutton.projects-menu image.chevron", "-gtk-icon-size: 8px;");
    rule("button.new-project", "background-color: #2C2C2C; color: " + tarvish::css(text) + ";");
    rule(".projects-title", "font-size: 34px; font-weight: 900; letter-spacing: -0.5px; color: " + tarvish::css(Palette::white) + ";");
    rule(".projects-subtitle", "font-size: 15px; color: #9A9A9A;");
    rule("button.project-card",
         "padding: 20px; border-radius: 18px; background-color: #222222; border: 1px solid #343434;");
    rule("button.project-card:hover", "background-color: #2A2A2A;");
    // As heavy as the card's hover rule and placed after it, so this background would hold under
    // the pointer too; the new card therefore has a hover rule of its own.
    rule("button.project-card.new", "background-color: #2A2A2A; border-color: #5A5A5A;");
    rule("button.project-card.new:hover", "background-color: #303030;");
    rule("button.project-card .project-card-title", "font-size: 17px; font-weight: 700; color: " + tarvish::css(Palette::white) + ";");
    rule("button.project-card .project-card-line", "font-size: 12px; color: #8E8E8E;");
    rule("button.project-card.new .project-card-line", "font-size: 13px; color: #9A9A9A;");
    rule("button.project-card .project-card-symbol", "-gtk-icon-size: 20px; color: #9A9A9A;");
    rule("button.project-card.new .project-card-symbol", "-gtk-icon-size: 22px; color: " + tarvish::css(Palette::white) + ";");
    // Must stay after .grid-pane.focused, which weighs the same: a pane with both classes then
    // shows the waiting colour.
    rule(".grid-pane.waiting", "border: 1.5px solid alpha(" + tarvish::css(GridLayout::waitingColor) + ", 0.7);");
    rule("button.strip-switch image", "-gtk-icon-size: 11px;");
    // The class sits on the menu button, but the button inside it draws the face, hence the child
    // selector.
    rule("menubutton.strip-menu > button", "min-width: 28px; min-height: 26px; padding: 0; background: none; "
                                           "border: none; box-shadow: none; color: " + tarvish::css(dim) + ";");
    // The still terminal of the pictures.
    rule(".still-text", "font-family: monospace; font-size: 13px;");
    rule(".still-dialog", "padding: 6px 10px; margin-top: 8px; margin-right: 12px; border-radius: 6px; "
                          "border: 1px solid rgba(142,124,195,0.8);");
    rule(".still-input", "padding: 0 10px; min-height: 28px; margin-right: 12px; border-radius: 6px; border: 1px solid #555555;");
    rule(".still-cursor", "min-width: 8px; min-height: 16px; background-color: #CCCCCC;");
    rule(".window-buttons-still .light", "min-width: 12px; min-height: 12px; border-radius: 6px;");
    rule(".window-buttons-still .red", "background-color: #FF5F57;");
    rule(".window-buttons-still .yellow", "background-color: #FEBC2E;");
    rule(".window-buttons-still .green", "background-color: #28C840;");
    return s;
}

// The text is passed as a function, so StyleSheet decides when it is built. Nothing here guards
// against a second call; installing only once is left to StyleSheet.
void install() { StyleSheet::install("", [] { return css(); }, {.preferDark = true, .barIcons = true}); }

}  // namespace tarvish::MainStyle
