/*
 * Builds the overlay's style sheet as one text and hands it to StyleSheet under the name "hover".
 * css() appends rule after rule to a single string, mixing colours converted from Palette and
 * HoverLook with literal white and black overlays. The order of the rules is part of the result:
 * many selectors weigh the same, so the later one wins, and general button resets have to stay
 * ahead of the rules that refine them.
 */
#include "hover/views/HoverStyle.hpp"

#include "kit/Palette.hpp"
#include "hover/HoverLook.hpp"
#include "platform/views/Colour.hpp"
#include "platform/views/StyleSheet.hpp"

namespace tarvish::HoverStyle {

// Makes the whole text afresh at each call and keeps no state. The using line inside is needed
// because this function's own name would otherwise hide the colour converter of the same name in
// the outer namespace.
std::string css() {
    using tarvish::css;
    std::string s;
    // Appends to s through the captured reference, so call order is cascade order. For example,
    // ".hover-face" with "padding-left: 11px;" adds ".hover-face { padding-left: 11px; }" and a
    // line end.
    auto rule = [&s](const std::string& selector, const std::string& body) { s += selector + " { " + body + " }\n"; };
    const std::string white = css(Palette::white), dim = css(Palette::dim), bar = css(HoverLook::barFill);
    // Clears what the theme draws on buttons. The background image matters because it is painted
    // over the background colour and would hide the fills set below. The text ends in a semicolon
    // and a space so that further declarations can follow it directly.
    const std::string flat = "border: none; box-shadow: none; outline: none; background-image: none; ";
    // The bar of buttons.
    rule(".hover-bar:not(popover)", "padding: 6px; color: white;");
    // The inset shadow draws a hairline edge without taking layout space, as a border would.
    rule(".hover-bar.below", "padding: 5px; border-radius: 12px; background-color: " + bar +
                                 "; box-shadow: inset 0 0 0 0.75px rgba(255,255,255,0.1), 0 3px 8px rgba(0,0,0,0.4);");
    rule(".hover-bar button", flat + "color: white; min-height: 38px; padding: 0; margin: 0;");
    rule(".hover-big, .hover-split", "border-radius: 9px; background-color: rgba(255,255,255,0.13);");
    rule(".hover-bar.below .hover-big, .hover-bar.below .hover-split", "background-color: rgba(255,255,255,0.06);");
    // Matters for the two halves of a split button: the container already paints the translucent
    // fill, and a second layer on the buttons would add up to a lighter shade. The next rule has
    // the same weight and gives the single big button its fill back.
    rule("button.hover-big, .hover-split button", "background-color: transparent;");
    rule("button.hover-big", "background-color: rgba(255,255,255,0.13); border-radius: 9px;");
    rule(".hover-bar.below button.hover-big", "background-color: rgba(255,255,255,0.06);");
    rule("button.hover-big:hover, .hover-split button:hover", "background-color: rgba(255,255,255,0.2);");
    // Has to follow the hover rule. A pressed button is normally hovered too and both selectors
    // weigh the same, so only the order lets the pressed shade show.
    rule("button.hover-big:active, .hover-split button:active", "background-color: rgba(255,255,255,0.28);");
    // Corners run clockwise from the top left, so this rounds the left side only and the menu
    // button below rounds the right; together they match the container's 9px.
    rule(".hover-split > button.hover-main", "border-radius: 9px 0 0 9px;");
    rule(".hover-split menubutton > button", "border-radius: 0 9px 9px 0; min-width: 24px; padding: 0;");
    rule(".hover-face", "padding-left: 11px;");
    rule(".hover-face label", "font-size: 14.5px; font-weight: 500; color: white;");
    rule(".hover-face image, .hover-arrow", "color: white; -gtk-icon-size: 14px;");
    // Overrides the 14px and the plain white that the rule above gives this class; swapping the
    // two would enlarge the arrow.
    rule(".hover-arrow", "-gtk-icon-size: 10px; color: rgba(255,255,255,0.85);");
    rule(".hover-divider", "background-color: rgba(255,255,255,0.18); min-width: 1px; min-height: 20px;");
    // Equal in weight to the general bar button rule, so it must come later for its 26px to
    // replace that rule's 38px minimum height.
    rule("button.hover-close", "min-width: 26px; min-height: 26px; background: none; color: rgba(255,255,255,0.85);");
    rule(".hover-bar.below button.hover-close", "color: rgba(255,255,255,0.6);");
    rule("button.hover-close image", "-gtk-icon-size: 11px;");
    // The ask panel.
    rule(".ask-panel", "background-color: " + bar + "; border-radius: 12px; padding: 8px 0; color: " + white +
                           "; box-shadow: inset 0 0 0 0.75px rgba(255,255,255,0.1), 0 4px 12px rgba(0,0,0,0.45);");
    // The reset for the panel's buttons. The row, send, chip and mode rules below weigh the same
    // and set their own height, padding or fill again, so this one has to stay before them.
    rule(".ask-panel button", flat + "background-color: transparent; color: " + white + "; padding: 0; min-height: 0;");
    rule(".ask-title", "font-size: 13px; font-weight: 600; color: " + white + ";");
    rule(".ask-icon", "color: " + dim + "; -gtk-icon-size: 11px;");
    rule("button.ask-row", "min-height: 34px; border-radius: 7px;");
    rule("button.ask-row:hover", "background-color: rgba(255,255,255,0.06);");
    rule("button.ask-row:active", "background-color: rgba(255,255,255,0.12);");
    rule(".ask-row-name", "font-size: 14px; font-weight: 500; color: " + white + ";");
    rule(".ask-row-detail", "font-size: 11.5px; color: " + dim + ";");
    rule(".ask-hairline", "background-color: rgba(255,255,255,0.07); min-height: 1px;");
    rule(".ask-dot", "border-radius: 99px; min-width: 9px; min-height: 9px;");
    rule(".ask-menu > button", "min-width: 26px; min-height: 34px; color: " + dim + ";");
    rule(".ask-guest", "font-size: 13px; font-weight: 600; color: " + white + ";");
    rule(".ask-model", "font-size: 11.5px; color: " + dim + ";");
    rule(".ask-field", "min-height: 34px; border-radius: 8px; padding: 0 10px; background-color: rgba(0,0,0,0.28); "
                       "box-shadow: inset 0 0 0 1px rgba(255,255,255,0.12); border: none; color: " + white + "; font-size: 13.5px;");
    // The entry's inner text node has a background of its own; clearing it lets the field's fill
    // show through.
    rule(".ask-field text", "background: none; color: " + white + ";");
    rule(".ask-placeholder", "font-size: 13.5px; color: " + dim + ";");
    rule("button.ask-send", "font-size: 13.5px; font-weight: 600; color: black; min-height: 34px; padding: 0 13px; "
                            "border-radius: 8px; background-color: " + white + ";");
    rule("button.ask-send.idle", "opacity: 0.5;");
    // The radius is half the minimum height (15 of 30), which makes the ends full half circles;
    // change the two together. The box shadow puts back an edge that the panel's button reset
    // removed.
    rule("button.ask-chip", "font-size: 13px; font-weight: 500; color: " + white + "; min-height: 30px; padding: 0 12px; "
                            "border-radius: 15px; background-color: rgba(255,255,255,0.09); "
                            "box-shadow: inset 0 0 0 0.75px rgba(255,255,255,0.1);");
    rule("button.ask-chip:active", "background-color: rgba(255,255,255,0.16);");
    // The radius of 14px is the 12px of the mode buttons plus the 2px padding, which keeps the
    // inner and outer curves concentric.
    rule(".ask-modes", "padding: 2px; border-radius: 14px; background-color: rgba(0,0,0,0.22);");
    rule("button.ask-mode", "font-size: 11.5px; font-weight: 500; color: " + dim + "; min-height: 24px; padding: 0 10px; border-radius: 12px;");
    rule("button.ask-mode.chosen", "color: " + white + "; background-color: rgba(255,255,255,0.14);");
    // The answer card.
    rule(".answer-card", "border-radius: 12px; padding: 11px 15px; box-shadow: 0 3px 10px rgba(0,0,0,0.45);");
    rule(".answer-label", "font-size: 11.5px; font-weight: 600;");
    rule(".answer-about", "font-size: 11px;");
    rule(".answer-text", "color: white;");
    rule(".answer-text.failed", "color: #FFD9CC;");
    rule(".answer-asking", "font-size: 12.5px; color: white;");
    rule(".answer-card button.answer-close", flat + "background: none; min-width: 20px; min-height: 20px; padding: 0; color: " + dim + ";");
    // Here too the radius is half the minimum height, 11 of 22.
    rule("button.answer-chip", flat + "font-size: 11px; font-weight: 500; color: white; min-height: 22px; padding: 0 9px; border-radius: 11px;");
    rule("button.answer-chip image", "-gtk-icon-size: 9.5px;");
    rule("popover.hover-share > contents", "padding: 4px; border-radius: 10px; background-color: " + css(Palette::card) + ";");
    return s;
}

// Passes a function instead of finished text, so the sheet is built when StyleSheet calls it.
void install() { StyleSheet::install("hover", [] { return css(); }, {.barIcons = true}); }

}  // namespace tarvish::HoverStyle
