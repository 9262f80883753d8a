#pragma once
// Claude Code screens kept as fixtures: the rows of a TerminalModel with their cell attributes
// (colour and its kind, faint, inverse, bold), written as JSON, one row per line, and written
// back into a fresh TerminalModel of the same size. Each row is a list of runs of cells with the
// same look: {"text": "…", "fg": "#a8a8a8" | "p244", "bg": …, "dim": true, "reverse": true,
// "bold": true}; blank cells are spaces and the default look has no keys.
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "../TestSupport.hpp"
#include "platform/JSONValue.hpp"
#include "sessions/TerminalModel.hpp"

namespace tarvish::test {

inline std::string screenFixtureDir() { return std::string(TARVISH_SOURCE_DIR) + "/tests/fixtures/claude-code/screens"; }

namespace screenfixture {

inline std::string colorText(const TerminalColor& c) {
    if (c.kind == TerminalColor::Kind::palette) return "p" + std::to_string(c.index);
    char buf[8];
    std::snprintf(buf, sizeof buf, "#%02x%02x%02x", c.red, c.green, c.blue);
    return buf;
}

inline std::string sgrColor(const std::string& text, bool foreground) {
    if (text.empty()) return "";
    if (text[0] == 'p') return std::string(foreground ? "38" : "48") + ";5;" + text.substr(1);
    unsigned r = 0, g = 0, b = 0;
    std::sscanf(text.c_str(), "#%02x%02x%02x", &r, &g, &b);
    return std::string(foreground ? "38" : "48") + ";2;" + std::to_string(r) + ";" + std::to_string(g) + ";" +
           std::to_string(b);
}

inline JSONValue look(const TerminalCell& c) {
    JSONValue::Object o;
    if (c.foreground.kind != TerminalColor::Kind::standard) o["fg"] = colorText(c.foreground);
    if (c.background.kind != TerminalColor::Kind::standard) o["bg"] = colorText(c.background);
    if (c.dim) o["dim"] = true;
    if (c.reverse) o["reverse"] = true;
    if (c.bold) o["bold"] = true;
    return JSONValue(o);
}

}  // namespace screenfixture

// Writes the model's screen to `path`; `replace` pairs (from → to) neutralise texts such as
// throw-away folders.
inline void saveScreen(const TerminalModel& m, const std::string& path, const std::string& note,
                       const std::vector<std::pair<std::string, std::string>>& replace = {}) {
    std::ostringstream out;
    out << "{\"note\": " << JSONValue(note).json() << ", \"rows\": " << m.rows() << ", \"cols\": " << m.cols()
        << ", \"bracketedPaste\": " << (m.bracketedPaste() ? "true" : "false") << ",\n \"screen\": [\n";
    const JSONValue plain{JSONValue::Object{}};
    for (int r = 0; r < m.rows(); ++r) {
        std::vector<std::pair<std::string, JSONValue>> cells;
        for (int c = 0; c < m.cols(); ++c) {
            TerminalCell cell = m.cell(r, c);
            if (cell.width == 0) continue;  // the right half of a wide glyph
            cells.emplace_back(cell.text.empty() ? " " : cell.text, screenfixture::look(cell));
        }
        while (!cells.empty() && cells.back().first == " " && cells.back().second == plain) cells.pop_back();
        JSONValue::Array runs;
        for (size_t i = 0; i < cells.size();) {
            std::string text;
            size_t j = i;
            for (; j < cells.size() && cells[j].second == cells[i].second; ++j) text += cells[j].first;
            for (const auto& [from, to] : replace)
                for (size_t at; (at = text.find(from)) != std::string::npos;) text.replace(at, from.size(), to);
            runs.push_back(cells[i].second.with("text", text));
            i = j;
        }
        out << "  " << JSONValue(runs).json() << (r + 1 < m.rows() ? ",\n" : "\n");
    }
    out << " ]}\n";
    writeFile(path, out.str());
}

// The bytes that draw the saved screen from the top-left cell, row by row, with each run's
// look; empty when the file is missing or broken.
inline std::string screenBytes(const std::string& path) {
    auto doc = JSONValue::parse(readFile(path));
    if (!doc || !doc->isObject()) return "";
    auto screen = (*doc)["screen"];
    if (!screen || !screen->arrayItems()) return "";
    std::string bytes;
    if (doc->boolAt("bracketedPaste").value_or(false)) bytes += "\x1b[?2004h";
    int r = 0;
    for (const auto& row : *screen->arrayItems()) {
        bytes += "\x1b[" + std::to_string(r + 1) + ";1H";
        if (row.arrayItems())
            for (const auto& run : *row.arrayItems()) {
                std::string sgr = "0";
                if (run.boolAt("bold").value_or(false)) sgr += ";1";
                if (run.boolAt("dim").value_or(false)) sgr += ";2";
                if (run.boolAt("reverse").value_or(false)) sgr += ";7";
                if (auto fg = run.stringAt("fg")) sgr += ";" + screenfixture::sgrColor(*fg, true);
                if (auto bg = run.stringAt("bg")) sgr += ";" + screenfixture::sgrColor(*bg, false);
                bytes += "\x1b[" + sgr + "m" + run.stringOr("text");
            }
        bytes += "\x1b[0m";
        ++r;
    }
    return bytes;
}

// A model showing the saved screen; none when the file is missing or broken.
inline std::unique_ptr<TerminalModel> loadScreen(const std::string& path) {
    auto doc = JSONValue::parse(readFile(path));
    if (!doc || !doc->isObject()) return nullptr;
    const int rows = static_cast<int>(doc->numberAt("rows").value_or(0));
    const int cols = static_cast<int>(doc->numberAt("cols").value_or(0));
    const std::string bytes = screenBytes(path);
    if (rows <= 0 || cols <= 0 || bytes.empty()) return nullptr;
    auto m = std::make_unique<TerminalModel>(rows, cols);
    m->write(bytes);
    return m;
}

}  // namespace tarvish::test
