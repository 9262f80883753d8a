#pragma once
// PillStyle is the look of one Pill of the bar's widget kit, and PillLook the colours and sizes
// each style draws with. A value type; pure; any thread.
#include <string>
#include <utility>

namespace tarvish {

struct PillStyle {
    enum class Kind { tool, neutral, contextual, primary, quiet, positive, negative, selected, special };
    Kind kind = Kind::neutral;
    std::string toolColor;  // only for tool: the pill's background, as hex text

    static PillStyle tool(std::string color) { return {Kind::tool, std::move(color)}; }
    static PillStyle neutral() { return {Kind::neutral, {}}; }
    static PillStyle contextual() { return {Kind::contextual, {}}; }
    static PillStyle primary() { return {Kind::primary, {}}; }
    static PillStyle quiet() { return {Kind::quiet, {}}; }
    static PillStyle positive() { return {Kind::positive, {}}; }
    static PillStyle negative() { return {Kind::negative, {}}; }
    static PillStyle selected() { return {Kind::selected, {}}; }
    static PillStyle special() { return {Kind::special, {}}; }

    // The CSS class of the style ("pill-primary").
    std::string cssClass() const;
    bool operator==(const PillStyle&) const = default;
};

// How a style draws. Colours are hex texts as written; a tool colour is kept as given (the
// drawing reads it with HexColor, so text that is no number gives black).
struct PillLook {
    std::string background;   // empty: transparent
    std::string foreground;
    std::string border;       // empty: no visible border
    double borderOpacity = 1;
    bool dashed = false;
    int padding = 13;         // horizontal, points
    bool semibold = false;

    static PillLook of(const PillStyle& style);
    bool operator==(const PillLook&) const = default;
};

}  // namespace tarvish
