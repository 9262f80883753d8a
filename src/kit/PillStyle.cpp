/*
 * Maps a pill's kind to its CSS class and, separately, to its colours and measures. Both switches
 * name every kind and have no default, so a compiler can warn when a new kind is left out of
 * either.
 */
#include "kit/PillStyle.hpp"

#include "kit/Palette.hpp"

namespace tarvish {

std::string PillStyle::cssClass() const {
    switch (kind) {
        case Kind::tool: return "pill-tool";
        case Kind::neutral: return "pill-neutral";
        case Kind::contextual: return "pill-contextual";
        case Kind::primary: return "pill-primary";
        case Kind::quiet: return "pill-quiet";
        case Kind::positive: return "pill-positive";
        case Kind::negative: return "pill-negative";
        case Kind::selected: return "pill-selected";
        case Kind::special: return "pill-special";
    }
    return "pill-neutral";
}

// The values are positional: background, foreground, border, border opacity, dashed, padding,
// semibold. Reordering PillLook's fields would shift them.
PillLook PillLook::of(const PillStyle& style) {
    using K = PillStyle::Kind;
    switch (style.kind) {
        // The only kind that reads toolColor; an empty one leaves the pill transparent.
        case K::tool: return {style.toolColor, Palette::text, "", 1, false, 13, false};
        case K::neutral: return {Palette::grey, Palette::text, "", 1, false, 13, false};
        case K::contextual: return {"", Palette::muted, "#4E4E4E", 1, true, 13, false};
        case K::primary: return {Palette::white, Palette::charcoal, "", 1, false, 18, true};
        case K::quiet: return {Palette::buttonFill, Palette::muted, "", 1, false, 13, false};
        case K::positive: return {"#2F3A31", "#D6EBD6", "", 1, false, 13, false};
        case K::negative: return {"#3A2F2F", "#EBD6D6", "", 1, false, 13, false};
        case K::selected: return {"#3D3D3D", Palette::bright, "#5A5A5A", 1, false, 13, false};
        case K::special: return {"#2A3152", "#C9D3FF", "#A9B8FF", 0.45, false, 13, false};
    }
    // Reached only by a value outside the enum; gives empty colours and the default measures, not
    // the neutral look.
    return {};
}

}  // namespace tarvish
