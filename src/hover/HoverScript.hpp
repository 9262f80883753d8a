#pragma once
// HoverScript asks the core script about terminal text for the select overlay: the block under
// the pointer, the text of a range picked with the handles, and a selection cleaned to leave
// the terminal. Rows cross as one JSON array of strings. A script that is missing or answers
// nothing gives no block, an empty range, and the selection unchanged. Main thread.
#include <optional>
#include <string>
#include <vector>

#include "hover/HoverGeo.hpp"

namespace tarvish {

class CoreEngine;

namespace HoverScript {

// The rows as a JSON array of strings; "[]" when they cannot be written as UTF-8 JSON.
std::string rowsJSON(const std::vector<std::string>& rows);

std::optional<HoverBlock> block(CoreEngine& engine, const std::vector<std::string>& rows, int row, int col);
std::string rangeText(CoreEngine& engine, const std::vector<std::string>& rows, int first, int startCol, int last,
                      int endCol);
// kind: "code" for code, else "".
std::string clean(CoreEngine& engine, const std::string& text, int width, const std::string& kind);
// The cleaned text of a selection.
std::string clean(CoreEngine& engine, const HoverSel& sel);
// The name by which the user mentions a guest after "@".
std::string mentionName(CoreEngine& engine, const std::string& who);

}  // namespace HoverScript
}  // namespace tarvish
