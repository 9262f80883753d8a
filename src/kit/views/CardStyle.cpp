/*
 * Returns the look of the card, the new-button sheet and the answer button as one piece of text.
 * Palette colours used repeatedly are converted once at the top and woven into the rules, next to
 * fixed greys written in place. The function keeps no state between calls. BarStyle::css appends
 * the result to its own rules, so it has to consist of complete rules.
 */
#include "kit/views/CardStyle.hpp"

#include "kit/Palette.hpp"
#include "platform/views/Colour.hpp"

namespace tarvish::CardStyle {

std::string css() {
    std::string s;
    auto rule = [&s](const std::string& selector, const std::string& body) { s += selector + " { " + body + " }\n"; };
    const std::string dim = tarvish::css(Palette::dim);
    const std::string text = tarvish::css(Palette::text);
    const std::string muted = tarvish::css(Palette::muted), bright = tarvish::css(Palette::bright);
    const std::string fieldFill = tarvish::css(Palette::fieldFill), hint = tarvish::css(Palette::fieldPrompt);
    // The shared body of the entry fields and the editor box, which keeps the two alike. It must
    // end with a semicolon, because the entry rule adds its own declarations after it.
    const std::string field = "background-color: " + fieldFill + "; background-image: none; border: none; box-shadow: none; "
                              "outline: none; border-radius: 6px; color: " + text + ";";

    // The card frame.
    rule(".overlay-card", "background-color: " + tarvish::css(Palette::card) +
                              "; border: 1px solid #444444; border-radius: 12px; padding: 16px; "
                              "box-shadow: 0 6px 18px rgba(0,0,0,0.35); color: " + text + ";");
    rule(".card-title", "font-size: 10px; font-weight: 600; letter-spacing: 0.6px; color: " + dim + ";");
    rule(".card-right", "font-size: 11px; color: " + dim + ";");
    rule(".card-meta-label", "font-size: 10px; color: #7A7A7A;");
    rule(".card-meta-value", "font-size: 12px; color: " + muted + ";");
    rule(".card-field-label", "font-size: 11px; color: " + dim + ";");
    rule("entry.card-field, passwordentry.card-field", field + " padding: 8px; min-height: 0; font-size: 13px;");
    rule(".card-mono", "font-family: monospace;");
    rule(".card-editor-box", field);
    // The text view and its inner text node can each paint a background, so both are cleared to
    // let a fill behind them, such as that of .card-editor-box, show through.
    rule("textview.card-editor, textview.card-editor text", "background-color: transparent; color: " + text +
                                                            "; font-size: 13px;");
    rule(".card-command-line", "font-family: monospace; font-size: 11px; color: #7A7A7A;");
    rule(".card-command-box", "font-family: monospace; font-size: 13px; color: #F0F0F0; padding: 10px; "
                              "background-color: " + fieldFill + "; border-radius: 8px;");
    rule(".card-error", "font-size: 12px; color: " + tarvish::css(Palette::errorText) + ";");
    rule(".card-preview-icon", "-gtk-icon-size: 15px; color: " + text + ";");
    rule(".card-preview-title", "font-size: 15px; font-weight: 600; color: #F0F0F0;");
    rule(".card-pin, .card-pin label", "font-size: 12px; color: " + text + ";");
    // Without background-image: none a theme's gradient would be painted over the background
    // colour and hide this grey as well as the checked one.
    rule("button.card-segment", "font-size: 12px; min-height: 24px; padding: 0 8px; color: " + text +
                                "; background-image: none; background-color: #333333; border: 1px solid #444444;");
    rule("button.card-segment:checked", "background-color: #5A5A5A; color: " + tarvish::css(Palette::white) + ";");
    rule(".card-batch-title", "font-size: 16px; font-weight: 600; color: #F0F0F0;");
    rule(".card-batch-right", "font-size: 12px; color: " + dim + ";");
    rule(".card-batch-heading", "font-size: 11px; font-weight: 600; letter-spacing: 0.6px; color: " + dim +
                                "; padding: 10px 0 4px 0;");
    rule(".card-batch-item", "padding: 4px 0;");
    rule(".card-batch-label", "font-size: 14px; color: " + bright + ";");
    rule(".card-batch-when", "font-size: 12px; color: #AFAFAF;");
    rule(".card-batch-why", "font-size: 12px; color: #7A7A7A;");
    rule(".card-batch-scroll, .card-batch-scroll viewport", "background: none;");

    // The new-button sheet over the screen.
    rule("window.sheet-window", "background-color: transparent;");
    // Black at 0.45 leaves 55% of what lies behind it. The transparent window background above is
    // what lets the screen come through.
    rule(".sheet-backdrop", "background-color: rgba(0,0,0,0.45);");
    rule(".sheet-card", "background-color: #262626; border: 1px solid #3E3E3E; border-radius: 16px; padding: 22px; "
                        "box-shadow: 0 12px 30px rgba(0,0,0,0.5); color: " + text + ";");
    rule(".sheet-badge", "min-width: 30px; min-height: 30px; border-radius: 15px; background-color: #2A3152; "
                         "color: #C9D3FF;");
    rule(".sheet-badge image", "-gtk-icon-size: 13px;");
    rule(".sheet-title", "font-size: 17px; font-weight: 600; color: #F0F0F0;");
    rule(".sheet-line", "font-size: 13px; color: " + dim + ";");
    rule(".sheet-editor", "background-color: #1A1A1A; border: 1px solid " + tarvish::css(Palette::divider) + "; border-radius: 10px;");
    // Keyboard focus is held by the text view inside, not by this frame, so plain :focus would not
    // match here.
    rule(".sheet-editor:focus-within", "border-color: rgba(169,184,255,0.55);");
    rule(".sheet-editor scrolledwindow, .sheet-editor viewport", "background: none;");
    rule("textview.sheet-text, textview.sheet-text text", "background-color: transparent; font-size: 14px; color: " +
                                                          text + ";");
    rule(".sheet-hint", "font-size: 14px; color: " + hint + ";");

    // The question card's bubble and answer button.
    rule(".speech-text", "background-color: #2E2E2E; border-radius: 12px; padding: 7px 12px; font-size: 13px; "
                         "font-weight: 500; color: " + bright + ";");
    // The transition on box-shadow fades the working glow in and out over 200 ms as its classes
    // come and go.
    rule("button.answer-button", "background-color: " + tarvish::css(Palette::white) + "; background-image: none; color: " +
                                     tarvish::css(Palette::charcoal) + "; border: none; border-radius: 9999px; "
                                     "min-height: 32px; padding: 0 18px; font-size: 13px; font-weight: 600; "
                                     "box-shadow: none; outline: none; transition: box-shadow 200ms ease-out;");
    // Laid over the face as an image: on pure white, black at 0.08 takes a channel from 255 to
    // about 235, and 0.16 below takes it to about 214. These are the light tints of pressRules,
    // without its ring or shrink.
    rule("button.answer-button:hover", "background-image: image(rgba(0,0,0,0.08));");
    // Must stay after the hover rule, which weighs the same and usually matches during a press
    // too.
    rule("button.answer-button:active", "background-image: image(rgba(0,0,0,0.16));");
    // Full opacity and the usual text colour keep the label at full strength while the button is
    // disabled.
    rule("button.answer-button:disabled", "color: " + tarvish::css(Palette::charcoal) + "; opacity: 1;");
    // The glow needs both classes: working alone or a mood alone shows none. The three mood rules
    // differ only in colour and weigh the same, so if two mood classes were set at once the later
    // rule would win.
    rule("button.answer-button.working.mood-open", "box-shadow: 0 0 8px rgba(79,123,255,0.5);");
    rule("button.answer-button.working.mood-run", "box-shadow: 0 0 8px rgba(60,203,110,0.5);");
    rule("button.answer-button.working.mood-make", "box-shadow: 0 0 8px rgba(232,117,42,0.5);");
    rule(".answer-spinner", "color: " + tarvish::css(Palette::charcoal) + ";");
    return s;
}

}  // namespace tarvish::CardStyle
