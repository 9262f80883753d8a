#include "chat/views/ChatStyle.hpp"

#include <string>

#include "kit/Palette.hpp"
#include "platform/views/Colour.hpp"
#include "platform/views/StyleSheet.hpp"

namespace tarvish::ChatStyle {

namespace {

std::string css() {
    const std::string charcoal = tarvish::css(Palette::charcoal);
    return ".chat-charcoal { background-color: " + charcoal + "; }\n"
           ".chat-overlay label { background: none; }\n"
           "button.chat-work-header { background: none; border: none; box-shadow: none; padding: 0; min-height: 0;"
           " min-width: 0; color: #6E6E6E; }\n"
           "button.chat-work-header:hover { color: #8A8A8A; }\n"
           "button.chat-take-back { background-color: rgba(0,0,0,0.55); color: white; border: none; box-shadow: none;"
           " border-radius: 10px; padding: 0; min-width: 20px; min-height: 20px; }\n"
           // The bubble's bar of buttons draws its own face: its popover adds none.
           "popover.chat-grab-bar > contents { background: none; border: none; box-shadow: none; padding: 0; }\n"
           ".chat-dim { color: " + tarvish::css(Palette::dim) + "; font-size: 11px; }\n"
           ".asked-answer { background-color: #2A2A2A; border-radius: 14px; padding: 10px 14px; }\n"
           ".asked-answer-who { color: #8E8E8E; font-size: 11px; font-weight: 600; }\n"
           ".asked-answer-text { color: #E6E6E6; }\n";
}

}  // namespace

void install() { StyleSheet::install("chat", [] { return css(); }, {.barIcons = true}); }

}  // namespace tarvish::ChatStyle
