#include "setup/views/SetupStyle.hpp"

#include "kit/Palette.hpp"
#include "kit/views/BarStyle.hpp"
#include "platform/views/Colour.hpp"
#include "platform/views/StyleSheet.hpp"

namespace tarvish::SetupStyle {

std::string css() {
    using tarvish::css;
    std::string s;
    auto rule = [&s](const std::string& selector, const std::string& body) { s += selector + " { " + body + " }\n"; };
    const std::string dim = css(Palette::dim), text = css(Palette::text), white = css(Palette::white);

    // The first-run window.
    rule(".firstrun", "background-color: " + css(Palette::charcoal) + "; color: " + text + ";");
    rule(".firstrun-title", "font-size: 28px; font-weight: 600; color: #F0F0F0;");
    rule(".firstrun-subtitle, .firstrun-hint, .firstrun-count", "color: " + dim + ";");
    rule(".firstrun-subtitle", "font-size: 14px;");
    rule(".firstrun-hint, .firstrun-count", "font-size: 13px;");
    rule("button.firstrun-tool", "background: #2A2A2A; border: 1px solid #383838; border-radius: 999px; min-height: 44px; "
                                 "padding: 0 16px; box-shadow: none;");
    rule("button.firstrun-tool.on", "background: #3A3A3A; border-color: #6A6A6A;");
    rule(".firstrun-tool-name", "font-size: 14px; color: #DADADA;");
    rule(".firstrun-found", "font-size: 11px; color: #8E8E8E;");
    rule(".firstrun-tick", "font-size: 11px; font-weight: bold; color: #EDEDED;");
    rule(".firstrun-card", "background: #262626; border: 1px solid #363636; border-radius: 14px; padding: 20px;");
    rule(".firstrun-card-title", "font-size: 17px; font-weight: 600; color: " + text + ";");
    rule(".firstrun-card-text, .firstrun-item, .firstrun-check", "font-size: 13px; color: " + dim + ";");
    rule(".firstrun-list-title", "font-size: 13px; font-weight: 600; color: " + text + ";");
    rule(".firstrun-check", "font-size: 10px; font-weight: bold;");

    // Tools & Presets.
    rule(".presets", "background-color: " + css(Palette::charcoal) + "; color: " + text + ";");
    rule(".presets-tools", "background: #1B1B1B;");
    rule(".presets-tools row", "padding: 6px 10px;");
    rule(".presets-pane", "padding: 20px;");
    rule(".presets-title", "font-size: 20px; font-weight: 600; color: " + white + ";");
    rule(".presets-detail", "font-family: monospace; font-size: 11px; color: " + dim + ";");
    rule(".presets-caption", "font-size: 11px;");
    rule(".presets-orange", "color: #E0A36B;");
    rule(".presets-green", "color: #5FB86B;");
    rule(".presets-dim", "color: " + dim + ";");
    rule(".presets-headline", "font-weight: 600;");

    // The new-project sheet and its form.
    rule(".newproject-shade", "background-color: rgba(0,0,0,0.45);");
    rule(".newproject", "background-color: #171717; color: " + text + "; border-radius: 18px;");
    rule(".newproject-crumb", "font-size: 13px;");
    rule(".newproject-crumb.current", "font-weight: 600; color: " + white + ";");
    rule(".newproject-crumb.before", "color: #B5B5B5;");
    rule(".newproject-crumb.after, .newproject-crumb-dot", "color: #6E6E6E;");
    rule(".newproject-crumb-dot", "color: #5A5A5A;");
    rule("button.newproject-back", "background: #262626; border-radius: 999px; min-height: 30px; padding: 0 12px 0 10px; "
                                   "color: " + text + "; font-size: 13px; border: none; box-shadow: none;");
    rule("button.newproject-close", "background: #262626; border-radius: 999px; min-width: 30px; min-height: 30px; "
                                    "padding: 0; color: #B5B5B5; border: none; box-shadow: none;");
    rule(".newproject-title", "font-size: 34px; font-weight: 800; letter-spacing: -0.5px; color: " + white + ";");
    rule(".newproject-subtitle", "font-size: 15px; color: #9A9A9A;");
    rule("button.newproject-tile", "background: #222222; border: 1px solid #343434; border-radius: 24px; padding: 0; "
                                   "margin: 0; box-shadow: none;");
    rule("button.newproject-tile.strong", "background: #2A2A2A; border-color: #5A5A5A;");
    rule(".newproject-tile-title", "font-size: 24px; font-weight: bold; color: " + white + ";");
    rule(".newproject-tile-text", "font-size: 15px; color: #9A9A9A;");
    rule(".newproject-tile.strong .newproject-tile-text", "color: #A8A8A8;");
    rule(".newproject-tile.video .newproject-tile-text", "color: #E6E6E6;");
    rule(".newproject-tile-shade", "background-image: linear-gradient(to bottom, rgba(0,0,0,0), rgba(0,0,0,0.35), "
                                   "rgba(0,0,0,0.8)); border-radius: 24px;");
    rule(".newproject-tile-symbol", "font-size: 40px; font-weight: 300; color: #9A9A9A;");
    rule(".newproject-tile.strong .newproject-tile-symbol", "color: #EDEDED;");
    rule("button.newproject-card", "background: none; border: none; padding: 0; box-shadow: none;");
    rule(".newproject-picture", "background: #24222A; border-radius: 16px;");
    rule(".newproject-card-title", "font-size: 16px; font-weight: bold; color: " + white + ";");
    rule(".newproject-card-sub", "font-size: 13px; color: #9A9A9A;");
    rule(".newproject-card-meta", "font-size: 12.5px; color: #B5B5B5;");
    rule(".newproject-label, .newproject-extras-title", "font-size: 15px; font-weight: 600; color: #EDEDED;");
    rule(".newproject-optional, .newproject-hint", "font-size: 13px; color: " + dim + ";");
    rule(".newproject-field, .newproject-area", "background: #222222; border: 0.5px solid #3A3A3A; border-radius: 12px; "
                                                "color: #EDEDED; font-size: 15px;");
    rule(".newproject-field", "min-height: 44px; padding: 0 14px;");
    rule(".newproject-area", "padding: 8px;");
    rule(".newproject-area textview, .newproject-area text", "background: none; color: #EDEDED;");
    rule("button.newproject-add-link", "background: none; border: none; box-shadow: none; padding: 0; font-size: 14px; "
                                       "font-weight: 600; color: #8AB0FF;");
    rule("button.newproject-option", "background: #222222; border: 1px solid #3A3A3A; border-radius: 999px; min-height: 40px; "
                                     "padding: 0 18px; color: #D6D6D6; font-size: 15px; font-weight: 500; box-shadow: none;");
    rule("button.newproject-option.chosen", "background: " + white + "; border-color: " + white +
                                                "; color: #171717; font-weight: bold;");
    rule("button.newproject-extra", "background: #222222; border: 0.5px solid #3A3A3A; border-radius: 12px; padding: 14px; "
                                    "box-shadow: none;");
    rule("button.newproject-extra.ticked", "background: #2A2A2A; border: 1px solid #8E8E8E;");
    rule(".newproject-extra-title", "font-size: 15px; font-weight: bold; color: #EDEDED;");
    rule(".newproject-extra-does, .newproject-saved", "font-size: 13px; color: #9A9A9A;");
    rule(".newproject-extra-box", "font-size: 18px; color: #8E8E8E;");
    rule(".newproject-extra.ticked .newproject-extra-box", "color: " + white + ";");
    rule(".newproject-note", "font-size: 12px; color: #8E8E8E;");
    rule(".newproject-problem", "font-size: 12.5px; color: #E5484D;");
    rule(".newproject-rule", "background: #2E2E2E; min-height: 1px;");
    rule("button.newproject-start", "background: " + white + "; color: #171717; border-radius: 999px; min-height: 52px; "
                                    "padding: 0 30px; font-size: 17px; font-weight: 800; border: none; box-shadow: none;");
    rule("button.newproject-start:disabled", "opacity: 0.4; color: #171717;");
    return s;
}

Gtk::Label* label(const std::string& text, const char* cssClass, bool wrap) {
    auto* l = Gtk::make_managed<Gtk::Label>(text);
    l->add_css_class(cssClass);
    l->set_xalign(0);
    l->set_halign(Gtk::Align::START);
    if (wrap) {
        l->set_wrap(true);
        l->set_wrap_mode(Pango::WrapMode::WORD_CHAR);
    }
    return l;
}

void install() {
    BarStyle::install();
    StyleSheet::install("setup", [] { return css(); }, {.preferDark = true});
}

}  // namespace tarvish::SetupStyle
