#include "guests/views/GuestStyle.hpp"

#include "kit/Palette.hpp"
#include "platform/views/Colour.hpp"
#include "platform/views/StyleSheet.hpp"

namespace tarvish::GuestStyle {

namespace {
constexpr const char* errorText = Palette::errorText;
constexpr const char* linkText = "#A9B8FF";
constexpr const char* worksText = "#8CC08C";
constexpr const char* failedText = "#E6B4A8";
constexpr const char* fieldEdge = "rgba(110,139,255,0.7)";  // the ask panel's blue at 0.7
}  // namespace

std::string css() {
    using tarvish::css;
    std::string s;
    auto rule = [&s](const std::string& selector, const std::string& body) { s += selector + " { " + body + " }\n"; };
    const std::string white = css(Palette::white), dim = css(Palette::dim), text = css(Palette::text);
    rule(".guest-window, .guest-window > *", "background-color: " + css(Palette::charcoal) + "; color: " + text + ";");
    rule(".guest-title", "font-size: 18px; font-weight: bold; color: " + white + ";");
    rule(".guest-subtitle", "font-size: 12.5px; color: " + dim + ";");
    rule(".guest-name", "font-size: 13px; font-weight: 600; color: " + white + ";");
    rule(".guest-link", "font-size: 12.5px; font-weight: 500; color: " + css(linkText) +
                            "; background: none; border: none; box-shadow: none; padding: 0; min-height: 0;");
    rule(".guest-field", "min-height: 32px; padding: 0 10px; border-radius: 7px; border: none; box-shadow: none; "
                         "background-color: rgba(255,255,255,0.07); color: " + white + "; font-family: monospace; font-size: 13px;");
    rule(".guest-field text", "color: " + white + "; background: none;");
    rule(".guest-error", "font-size: 12px; color: " + css(errorText) + ";");
    rule(".guest-quiet", "font-size: 13px; font-weight: 500; color: " + white +
                             "; padding: 0 16px; min-height: 34px; border-radius: 8px; border: none; box-shadow: none; "
                             "background-image: none; background-color: rgba(255,255,255,0.08);");
    rule(".guest-primary", "font-size: 13px; font-weight: 600; color: black; padding: 0 16px; min-height: 34px; "
                           "min-width: 110px; border-radius: 8px; border: none; box-shadow: none; background-image: none; "
                           "background-color: " + white + ";");
    rule(".guest-primary:disabled, .guest-quiet:disabled", "opacity: 0.45;");
    rule(".guest-dot", "border-radius: 99px; min-width: 8px; min-height: 8px;");
    // The Agents window.
    rule(".keys-title", "font-size: 17px; font-weight: 600; color: " + white + ";");
    rule(".keys-divider", "background-color: " + css(Palette::divider) + "; min-height: 1px;");
    rule(".keys-row-divider", "background-color: rgba(255,255,255,0.06); min-height: 1px; margin-left: 22px;");
    rule(".keys-name", "font-size: 14px; font-weight: 600; color: " + white + ";");
    rule(".keys-maker", "font-size: 12.5px; color: " + dim + ";");
    rule(".keys-status", "font-size: 12px; color: " + dim + ";");
    rule(".keys-status.saved", "color: " + text + ";");
    rule(".keys-small", "font-size: 12.5px; font-weight: 500; color: " + white +
                            "; padding: 0 11px; min-height: 28px; border-radius: 7px; border: none; box-shadow: none; "
                            "background-image: none; background-color: rgba(255,255,255,0.08);");
    rule(".keys-model > button", "font-size: 12px; color: " + text +
                                     "; padding: 0 9px; min-height: 26px; border-radius: 6px; border: none; box-shadow: none; "
                                     "background-image: none; background-color: rgba(255,255,255,0.06);");
    rule(".keys-box", "min-height: 30px; padding: 0 10px; border-radius: 7px; background-color: rgba(0,0,0,0.3); "
                      "border: 1px solid " + std::string(fieldEdge) + "; color: " + white + "; font-size: 13px; box-shadow: none;");
    rule(".keys-box text", "background: none; color: " + white + ";");
    rule(".keys-placeholder", "font-size: 13px; color: " + dim + ";");
    rule(".keys-save", "font-size: 12.5px; font-weight: 600; color: black; min-width: 58px; min-height: 30px; "
                       "border-radius: 7px; border: none; box-shadow: none; padding: 0; background-image: none; "
                       "background-color: " + white + ";");
    rule(".keys-result", "font-size: 12px;");
    rule(".keys-result.works", "color: " + css(worksText) + ";");
    rule(".keys-result.failed", "color: " + css(failedText) + ";");
    // The inline key field (ask panel, answer card, add-to-chat list).
    rule(".key-field-words", "font-size: 12px; color: " + css(failedText) + ";");
    rule(".key-field", "min-height: 32px; padding: 0 10px; border-radius: 8px; background-color: rgba(0,0,0,0.3); "
                       "box-shadow: inset 0 0 0 1px " + std::string(fieldEdge) + ";");
    rule(".key-field > entry", "background: none; border: none; box-shadow: none; outline: none; padding: 0; "
                               "min-height: 32px; font-size: 13px; color: " + white + ";");
    rule(".key-field > entry text", "color: " + white + "; background: none;");
    rule(".key-field-placeholder", "font-size: 13px; color: " + dim + ";");
    rule("button.key-field-save", "min-width: 58px; min-height: 32px; padding: 0; border-radius: 8px; border: none; "
                                  "box-shadow: none; background-image: none; background-color: " + white + "; color: black;");
    rule("button.key-field-save:active", "background-image: linear-gradient(rgba(0,0,0,0.12), rgba(0,0,0,0.12));");
    rule("button.key-field-save:disabled", "background-color: " + white + "; color: black;");
    rule(".key-field-save-label", "font-size: 13px; font-weight: 600; color: black;");
    rule("button.key-field-save spinner", "color: black;");
    // The add-to-chat switch and list.
    rule("button.strip-switch.add-to-chat label.atc-writing", "font-size: 11px; font-weight: normal; color: " + dim + ";");
    rule("popover.atc-popover > contents", "padding: 4px; border-radius: 10px; background-color: " + css(Palette::card) + ";");
    rule("popover.atc-popover > arrow", "background-color: " + css(Palette::card) + ";");
    rule(".atc-list", "background-color: " + css(Palette::card) + ";");
    rule(".atc-title", "font-size: 13px; font-weight: 600; color: " + white + ";");
    rule(".atc-note", "font-size: 11.5px; color: " + dim + ";");
    rule(".atc-row", "min-height: 34px; padding: 0 14px;");
    rule("button.atc-row", "background: none; border: none; border-radius: 0; box-shadow: none; outline: none;");
    rule("button.atc-row:hover", "background-color: rgba(255,255,255,0.05);");
    rule(".atc-name", "font-size: 13.5px; font-weight: 500; color: " + white + ";");
    rule(".atc-trail", "font-size: 11.5px; color: " + dim + ";");
    rule(".atc-check", "font-size: 11px; font-weight: bold;");
    rule("button.atc-leave", "font-size: 11.5px; font-weight: 500; color: " + text +
                                 "; padding: 0 9px; min-height: 22px; border-radius: 11px; border: none; box-shadow: none; "
                                 "outline: none; background-image: none; background-color: rgba(255,255,255,0.08);");
    rule("button.atc-leave:active", "background-color: rgba(255,255,255,0.16);");
    return s;
}

void install() { StyleSheet::install("guests", [] { return css(); }); }

}  // namespace tarvish::GuestStyle
