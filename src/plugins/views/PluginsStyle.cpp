/*
 * Composes the plugins window's style sheet as one string and installs it for the display. The
 * colours come from the shared palette, the constants below and the tile tints of PluginsLook;
 * each is turned into CSS text and joined into rules one after another. The selectors are the
 * class names the views add, so renaming a class means changing both places. State such as on,
 * busy, error or primary is an extra class, whose more specific rule overrides the base one.
 */
#include "plugins/views/PluginsStyle.hpp"

#include "kit/Palette.hpp"
#include "kit/views/BarStyle.hpp"
#include "platform/views/Colour.hpp"
#include "platform/views/StyleSheet.hpp"
#include "plugins/PluginsLook.hpp"

namespace tarvish::PluginsStyle {

namespace {

constexpr const char* windowBackground = Palette::charcoal;
constexpr const char* placeholder = Palette::fieldPrompt;
constexpr const char* countsColour = "#9DA7B8";
constexpr const char* errorColour = Palette::attention;
constexpr const char* tagText = "#A8A8A8";
constexpr const char* tagFill = "#333333";
constexpr const char* switchOn = "#5E8C64";
constexpr const char* switchOff = "#3E3E3E";

}  // namespace

// The using declaration brings in the css() that takes a colour. Without it the name would find
// this function, which takes no argument, and the calls below would not compile.
std::string css() {
    using tarvish::css;
    std::string s;
    // Appends one rule and a line break: rule(".plugins-body", "padding: 24px;") adds
    // ".plugins-body { padding: 24px; }".
    auto rule = [&s](const std::string& selector, const std::string& body) { s += selector + " { " + body + " }\n"; };
    const std::string text = css(Palette::text), dim = css(Palette::dim), white = css(Palette::white);
    const std::string card = css(Palette::card), divider = css(Palette::divider);

    // The same charcoal as .plugins below, so no edge shows between the window and its content.
    rule("window.plugins-window", "background-color: " + css(windowBackground) + ";");
    rule(".plugins", "background-color: " + css(Palette::charcoal) + "; color: " + text + ";");
    // Clears the containers' own backgrounds so the charcoal shows through, and their padding so
    // that the gaps between cards are just the grid's spacing.
    rule(".plugins scrolledwindow, .plugins viewport, .plugins flowbox, .plugins flowboxchild",
         "background: none; padding: 0;");
    rule(".plugins-header", "padding: 20px 24px 16px 24px;");
    rule(".plugins-title", "font-size: 20px; font-weight: 600; color: " + white + ";");
    rule(".plugins-subtitle", "font-size: 12px; color: " + dim + ";");
    // The divider is an empty box; without a minimum height it would take no room.
    rule(".plugins-divider", "background-color: " + divider + "; min-height: 1px;");
    rule(".plugins-body", "padding: 24px;");
    rule(".plugins-calm", "font-size: 13px; color: " + dim + "; padding: 60px 0;");
    rule(".plugins-more", "font-size: 12px; color: " + dim + ";");
    rule(".plugins-status", "min-height: 36px; padding: 0 24px;");
    rule(".plugins-note", "font-size: 12px; color: " + dim + ";");
    // Two classes outweigh the single one above, so adding "error" to the note recolours it and
    // removing it brings the dim colour back.
    rule(".plugins-note.error", "color: " + css(errorColour) + ";");

    // The rounded fields (search, marketplace source).
    rule(".plugins-field", "min-height: 34px; padding: 0 12px; border-radius: 9px; background-color: " + card +
                               "; border: 1px solid " + divider + ";");
    rule(".plugins-field image", "color: " + dim + "; -gtk-icon-size: 12px;");
    // The surrounding box draws the frame, so the entry gives up its own; otherwise a second frame
    // would show inside the first and make the field taller.
    rule(".plugins-field entry", "background: none; border: none; box-shadow: none; outline: none; padding: 0; "
                                 "min-height: 0;");
    rule(".plugins-field text", "font-size: 13px; color: " + text + "; background: none; caret-color: " + text + ";");
    rule(".plugins-field text placeholder", "color: " + css(placeholder) + ";");
    // In a still picture a label stands in for the entry. These two rules repeat the size and
    // colours of the placeholder and of typed text, so both look alike.
    rule(".plugins-field .still-empty", "font-size: 13px; color: " + css(placeholder) + ";");
    rule(".plugins-field .still-text", "font-size: 13px; color: " + text + ";");
    rule(".plugins-field button", "background: none; border: none; box-shadow: none; padding: 0; min-width: 0; "
                                  "min-height: 0; color: " + dim + ";");

    // Cards.
    rule(".plugin-card", "padding: 14px; border-radius: 12px; background-color: " + card +
                             "; border: 1px solid rgba(255,255,255,0.05);");
    rule(".plugin-title", "font-size: 14px; font-weight: 600; color: " + white + ";");
    rule(".plugin-byline", "font-size: 11px; color: " + dim + ";");
    rule(".plugin-description", "font-size: 12px; color: " + text + ";");
    rule(".plugin-counts", "font-size: 11px; color: " + css(countsColour) + ";");
    rule(".plugin-working", "font-size: 12px; color: " + dim + ";");
    rule(".plugin-tile", "min-width: 34px; min-height: 34px; border-radius: 8px;");
    rule(".plugin-tile label", "font-size: 15px; font-weight: 600; color: rgba(255,255,255,0.92);");
    // Writes tint-0 to tint-7, the names PluginCard::set() puts on the tile. The count has to
    // agree with the check for 8 there; an index without a rule would leave the tile with no
    // background.
    for (int i = 0; i < 8; ++i)
        rule(".plugin-tile.tint-" + std::to_string(i), "background-color: " + css(PluginsLook::tint(i)) + ";");
    // A radius larger than the tag is cut down to fit, which gives round ends whatever the tag's
    // size.
    rule(".plugin-tag", "font-size: 10.5px; font-weight: 500; color: " + css(tagText) + "; background-color: " +
                            css(tagFill) + "; border-radius: 9999px; padding: 0 7px; min-height: 19px;");

    // The switch: a capsule with a knob, drawn here rather than by Gtk::Switch, which flips
    // itself on click; this one only asks the model.
    rule("button.plugin-switch", "min-width: 34px; min-height: 20px; padding: 0; border-radius: 10px; border: none; "
                                 "box-shadow: none; background-image: none; outline: none; background-color: " +
                                     css(switchOff) + ";");
    // Only the colour changes here; the size and shape stay those of the base rule.
    rule("button.plugin-switch.on", "background-color: " + css(switchOn) + ";");
    rule("button.plugin-switch.busy", "opacity: 0.5;");
    // Off, the knob takes 2 + 16 + 2 = 20 of the capsule's 34 width, and the same 20 fills its
    // height. The transition on margin-left is what makes it slide.
    rule("button.plugin-switch .knob", "min-width: 16px; min-height: 16px; margin: 2px; border-radius: 8px; "
                                       "background-color: #ffffff; box-shadow: 0 0.5px 1px rgba(0,0,0,0.25); "
                                       "transition: margin-left 150ms ease-out;");
    // On, 16 + 16 + the remaining right margin of 2 comes to exactly 34, so the knob rests 2 from
    // the right edge. A larger margin would widen the switch.
    rule("button.plugin-switch.on .knob", "margin-left: 16px;");

    // Small pills of the card footer.
    rule("button.small-pill", "min-height: 26px; border-radius: 13px; padding: 0 11px; border: none; box-shadow: none; "
                              "background-image: none; outline: none; font-size: 12px; color: " + css(Palette::muted) + "; "
                              "background-color: #353535;");
    rule("button.small-pill.primary", "padding: 0 14px; font-weight: 600; color: " + css(Palette::charcoal) +
                                          "; background-color: " + white + ";");
    rule("button.small-pill.danger", "color: #EBD6D6; background-color: #4A3030;");
    // The veil is a background image laid over the background colour, so one rule serves both the
    // plain and the danger pill.
    rule("button.small-pill:hover", "background-image: image(rgba(255,255,255,0.07));");
    // A white veil would not show on the white primary pill, so this one darkens it.
    rule("button.small-pill.primary:hover", "background-image: image(rgba(0,0,0,0.08));");
    // A pressed plain or danger pill is usually hovered too. This selector weighs the same as
    // button.small-pill:hover, so it has to come later to win.
    rule("button.small-pill:active", "background-image: image(rgba(0,0,0,0.18));");
    rule("button.small-pill:disabled", "opacity: 0.45;");

    // The add-a-marketplace view.
    rule(".plugins-add-title", "font-size: 15px; font-weight: 600; color: " + white + ";");
    rule(".plugins-add-hint", "font-size: 12.5px; color: " + dim + ";");
    rule(".plugins-add-why", "font-size: 12px; color: " + css(errorColour) + ";");
    rule(".plugins-caption", "font-size: 12px; font-weight: 600; color: " + dim + ";");
    rule(".plugins-market", "min-height: 40px; padding: 0 14px; border-radius: 10px; background-color: " + card + ";");
    rule(".plugins-market image", "color: " + dim + "; -gtk-icon-size: 12px;");
    rule(".plugins-market-name", "font-size: 13px; font-weight: 500; color: " + text + ";");
    rule(".plugins-market-source, .plugins-market-count", "font-size: 12px; color: " + dim + ";");
    return s;
}

// PluginsView calls this at the start of its constructor. The bar kit's sheet goes in as well
// because the tab pills and symbols are drawn with it.
void install() {
    BarStyle::install();
    // The window is dark whatever the desktop's theme (scroll bars, spinner, text selection).
    StyleSheet::install("plugins", [] { return css(); }, {.preferDark = true});
}

}  // namespace tarvish::PluginsStyle
