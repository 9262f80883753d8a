/*
 * Builds the kit's style sheet as one string and hands its builder to StyleSheet. css() appends
 * rule after rule: the reset of the kit buttons, the looks that build on it, their press states
 * and finally the card rules. The order carries meaning, because of two equally specific selectors
 * GTK lets the later one win. Colours go through tarvish::css, or through the local rgba where
 * they need an alpha.
 */
#include "kit/views/BarStyle.hpp"

#include <cstdio>

#include "kit/Palette.hpp"
#include "kit/PillStyle.hpp"
#include "kit/views/CardStyle.hpp"
#include "platform/views/Colour.hpp"
#include "platform/views/StyleSheet.hpp"

namespace tarvish::BarStyle {

namespace {

// Gives a hex colour an alpha by reading the channels back out of its CSS text, two hex digits
// each: "#FFFFFF" with 0.07 becomes "rgba(255,255,255,0.07)". A channel that cannot be read stays
// 0.
std::string rgba(const char* hex, double alpha) {
    // The qualifier is needed: inside this namespace a plain css means BarStyle::css, which takes
    // no argument.
    std::string c = tarvish::css(hex);
    unsigned r = 0, g = 0, b = 0;
    std::sscanf(c.c_str(), "#%02x%02x%02x", &r, &g, &b);
    char buf[64];
    std::snprintf(buf, sizeof buf, "rgba(%u,%u,%u,%.2f)", r, g, b, alpha);
    return buf;
}

}  // namespace

// The shared hover and pressed look of every kit button: a tint on hover, a shade while
// pressed, a faint ring on hover, a slight shrink while pressed, and a dimmed disabled state.
// `light` buttons (light faces) tint with black, the others with white.
void pressRules(std::string& s, const std::string& sel, bool light) {
    const char* ink = light ? "#000000" : "#FFFFFF";
    double hover = light ? 0.08 : 0.07, pressed = light ? 0.16 : 0.18, ring = light ? 0.12 : 0.10;
    // The transitions sit on the base rule so that a change is eased both into and out of a state;
    // under :hover they would work only on the way in.
    s += sel + " { transition: background-image 120ms ease-out, box-shadow 120ms ease-out, transform 80ms ease-out; "
               "outline: none; }\n";
    // The tint is a background image, which GTK paints over the background colour, so a tool pill
    // keeps its own colour beneath it.
    s += sel + ":hover { background-image: image(" + rgba(ink, hover) + "); box-shadow: inset 0 0 0 1px " +
         rgba(ink, ring) + "; }\n";
    // A pressed button is usually hovered too, and both selectors weigh the same, so this rule
    // must follow :hover for its shade to win. It sets no box-shadow, so the hover ring stays.
    s += sel + ":active { background-image: image(" + rgba("#000000", pressed) + "); transform: scale(0.965); }\n";
    s += sel + ":disabled { opacity: 0.45; background-image: none; box-shadow: none; }\n";
}

// The button.kit reset and looks such as button.pill each have one class, so a look overrides the
// reset only by coming later. A new button look therefore has to be added below the reset.
std::string css() {
    std::string s;
    auto rule = [&s](const std::string& selector, const std::string& body) { s += selector + " { " + body + " }\n"; };
    const std::string text = tarvish::css(Palette::text);
    rule(".bar", "background-color: " + tarvish::css(Palette::charcoal) + "; color: " + text + ";");
    rule(".bar-row", "min-height: 48px; padding: 0 10px;");
    rule(".bar-card", "padding: 14px;");
    rule(".bar-listening", "min-height: 48px; padding: 0 10px 0 16px;");
    rule(".bar-ask", "min-height: 48px; padding: 0 10px;");
    rule(".bar scrolledwindow, .bar viewport", "background: none;");
    rule(".default-row", "padding: 1px 2px;");

    // Every kit button starts from nothing of the theme's own face.
    rule("button.kit", "background-color: transparent; background-image: none; border: none; box-shadow: none; "
                       "padding: 0; min-height: 0; "
                       "min-width: 0; text-shadow: none; -gtk-icon-shadow: none; outline: none;");

    // Pills.
    rule("button.pill", "min-height: 32px; border-radius: 9999px; padding: 0 13px; border: 1px solid transparent; "
                        "font-size: 13px; font-weight: 400;");
    rule("button.pill image", "-gtk-icon-size: 11px;");
    // Writes one rule per pill kind from its PillLook. The kind's class makes the selector
    // outweigh the shared button.pill rule, and whatever the body leaves out still comes from
    // there. A kind missing from this list would get only the shared look.
    for (auto kind : {PillStyle::Kind::neutral, PillStyle::Kind::contextual, PillStyle::Kind::primary,
                      PillStyle::Kind::quiet, PillStyle::Kind::positive, PillStyle::Kind::negative,
                      PillStyle::Kind::selected, PillStyle::Kind::special, PillStyle::Kind::tool}) {
        PillStyle style{kind, {}};
        PillLook look = PillLook::of(style);
        std::string body = "color: " + tarvish::css(look.foreground) + ";";
        // A tool pill's colour differs from pill to pill, so none is written here; Pill adds it
        // through its own provider.
        if (kind != PillStyle::Kind::tool)
            body += " background-color: " + (look.background.empty() ? std::string("transparent")
                                                                      : tarvish::css(look.background)) + ";";
        // The shared rule already reserves a transparent 1px border, so drawing one does not make
        // the pill larger.
        if (!look.border.empty())
            body += std::string(" border: 1px ") + (look.dashed ? "dashed " : "solid ") +
                    rgba(look.border.c_str(), look.borderOpacity) + ";";
        // 13 must match the side padding in the shared button.pill rule, since a look with that
        // value writes nothing here.
        if (look.padding != 13) body += " padding: 0 " + std::to_string(look.padding) + "px;";
        if (look.semibold) body += " font-weight: 600;";
        rule("button.pill." + style.cssClass(), body);
    }
    pressRules(s, "button.pill", false);
    // Primary pills match both sets of press rules; the extra class lets this black tint outweigh
    // the white one.
    pressRules(s, "button.pill.pill-primary", true);
    rule(".pill-badge", "min-width: 6px; min-height: 6px; border-radius: 3px; background-color: " +
                            tarvish::css(Palette::attention) + ";");

    // Icon buttons and the round buttons of the listening row.
    rule("button.icon-button", "min-width: 32px; min-height: 32px; border-radius: 16px; background-color: " +
                                   tarvish::css(Palette::buttonFill) + "; color: " + tarvish::css(Palette::muted) + ";");
    rule("button.icon-button image", "-gtk-icon-size: 11px;");
    pressRules(s, "button.icon-button", false);
    // The red ring is a box-shadow, the same property pressRules uses for its hover ring. Calling
    // pressRules for this button would replace the red ring on hover.
    rule("button.mic-button", "min-width: 32px; min-height: 32px; border-radius: 16px; color: white; "
                              "background-color: " + tarvish::css(Palette::listeningRed) + "; box-shadow: 0 0 0 3px " +
                              rgba(Palette::listeningRed, 0.35) + ";");
    rule("button.mic-button image", "-gtk-icon-size: 13px;");
    rule("button.send-button", "min-width: 32px; min-height: 32px; border-radius: 16px; background-color: " +
                                   tarvish::css(Palette::white) + "; color: " + tarvish::css(Palette::charcoal) + ";");
    rule("button.send-button image", "-gtk-icon-size: 14px;");
    pressRules(s, "button.send-button", false);
    rule("button.more-button", "min-width: 32px; min-height: 32px; border-radius: 16px; font-size: 12px; "
                               "font-weight: 500; color: " + tarvish::css(Palette::muted) + "; background-color: " +
                               tarvish::css(Palette::buttonFill) + ";");
    pressRules(s, "button.more-button", false);
    rule("button.dot-stack", "min-height: 32px; border-radius: 9999px; padding: 0 13px; font-size: 13px; "
                             "background-color: " + tarvish::css(Palette::grey) + "; color: " + text + ";");
    pressRules(s, "button.dot-stack", false);

    rule(".divot", "min-width: 1px; min-height: 20px; background-color: " + tarvish::css(Palette::divider) + ";");
    rule(".symbol-circle", "min-width: 32px; min-height: 32px; border-radius: 16px; background-color: " +
                               tarvish::css(Palette::grey) + "; color: " + text + ";");
    rule(".symbol-circle image", "-gtk-icon-size: 13px;");

    // Text tones.
    const std::string dim = tarvish::css(Palette::dim);
    rule(".tone-toast", "font-size: 11px; color: " + dim + ";");
    rule(".tone-toast-error, .tone-error", "font-size: 11px; color: " + tarvish::css(Palette::errorText) + ";");
    rule(".tone-held", "font-size: 11px; color: " + dim + ";");
    rule(".tone-needs-setup", "font-size: 11px; color: " + tarvish::css(Palette::attention) + ";");
    rule(".tone-prompt", "font-size: 14px; font-weight: 500; color: " + tarvish::css(Palette::bright) + ";");
    rule(".tone-hint", "font-size: 12px; color: " + dim + ";");
    rule(".tone-command", "font-size: 12px; font-family: monospace; color: " + tarvish::css(Palette::muted) + ";");
    rule(".tone-words", "font-size: 14px; color: " + tarvish::css(Palette::bright) + ";");
    rule(".tone-words-waiting", "font-size: 14px; color: " + dim + ";");
    rule(".tone-plain", "font-size: 13px; color: " + text + ";");
    rule(".big-question", "font-size: 15px; font-weight: 500; color: " + tarvish::css(Palette::bright) + ";");

    // The secret field.
    rule("entry.secret-field", "min-height: 32px; border-radius: 9999px; padding: 0 14px; "
                                       "background-color: " + tarvish::css(Palette::fieldFill) + "; background-image: none; border: 1px solid " +
                                       tarvish::css(Palette::fieldBorder) + "; box-shadow: none; outline: none; color: " +
                                       text + "; font-family: monospace; font-size: 13px;");
    // Only the border's colour changes. Its width stays that of the base rule, so the field does
    // not shift when an error appears.
    rule("entry.secret-field.error", "border-color: " + tarvish::css(Palette::errorText) + ";");
    rule("entry.secret-field text placeholder", "color: " + tarvish::css(Palette::fieldPrompt) + ";");

    // Question cards.
    rule(".question-card", "min-height: 48px;");
    rule(".question-text", "font-size: 14px; font-weight: 500; color: " + tarvish::css(Palette::bright) + ";");
    rule(".countdown", "font-size: 11px; color: " + dim + ";");

    // The artifact sheet.
    rule(".artifact-backdrop", "background-color: rgba(0,0,0,0.55);");
    rule(".artifact-sheet", "border-radius: 14px; border: 1px solid rgba(255,255,255,0.10); background-color: black; "
                            "box-shadow: 0 10px 30px rgba(0,0,0,0.5);");
    // The top corners repeat the sheet's 14px radius so that the header's own fill follows the
    // rounded outline.
    rule(".artifact-header", "min-height: 48px; padding: 0 14px; background-color: #15171F; border-radius: 14px 14px 0 0;");
    rule(".artifact-header image", "-gtk-icon-size: 13px; color: " + dim + ";");
    rule(".artifact-title", "font-size: 13px; font-weight: 600; color: " + text + ";");
    rule(".artifact-rule", "min-height: 1px; background-color: rgba(255,255,255,0.06);");
    rule("button.artifact-close", "min-width: 28px; min-height: 28px; border-radius: 14px; "
                                  "background-color: rgba(255,255,255,0.08); color: " + text + ";");
    rule("button.artifact-close image", "-gtk-icon-size: 12px;");
    // CardStyle installs nothing itself, so its rules reach the display through this text. Coming
    // last, they win over equally specific rules above.
    return s + CardStyle::css();
}

// Passes a function instead of finished text, which leaves it to StyleSheet when the sheet is
// built.
void install() { StyleSheet::install("bar", [] { return css(); }, {.barIcons = true}); }

}  // namespace tarvish::BarStyle
