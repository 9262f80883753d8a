#pragma once
// Short builders of the bar's pieces, used by the view model's files. Pure; any thread.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bar/BarPiece.hpp"

namespace tarvish::Pieces {

inline BarPiece pill(std::string id, std::string label, PillStyle style, BarOp op,
                     std::optional<std::string> icon = std::nullopt, std::optional<std::string> help = std::nullopt) {
    BarPiece p;
    p.kind = BarPiece::Kind::pill;
    p.id = std::move(id);
    p.label = std::move(label);
    p.style = std::move(style);
    p.op = std::move(op);
    p.icon = std::move(icon);
    p.help = std::move(help);
    return p;
}

inline BarPiece iconButton(std::string id, std::string symbolName, std::string label, BarOp op) {
    BarPiece p;
    p.kind = BarPiece::Kind::iconButton;
    p.id = std::move(id);
    p.icon = std::move(symbolName);
    p.label = std::move(label);
    p.op = std::move(op);
    return p;
}

inline BarPiece text(std::string id, std::string label, BarPiece::Tone tone) {
    BarPiece p;
    p.kind = BarPiece::Kind::text;
    p.id = std::move(id);
    p.label = std::move(label);
    p.tone = tone;
    return p;
}

inline BarPiece simple(BarPiece::Kind kind, std::string id) {
    BarPiece p;
    p.kind = kind;
    p.id = std::move(id);
    return p;
}

inline BarPiece container(BarPiece::Kind kind, std::string id, std::vector<BarPiece> children, int spacing = 8) {
    BarPiece p;
    p.kind = kind;
    p.id = std::move(id);
    p.children = std::move(children);
    p.spacing = spacing;
    return p;
}

// The item's text when it is not empty (an item's icon or target may be blank).
inline std::optional<std::string> nonEmpty(const std::string& s) {
    if (s.empty()) return std::nullopt;
    return s;
}

}  // namespace tarvish::Pieces
