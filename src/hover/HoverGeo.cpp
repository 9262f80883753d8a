#include "hover/HoverGeo.hpp"

#include <glib.h>

#include <algorithm>
#include <cmath>

#include "platform/JSONValue.hpp"

namespace tarvish {

std::vector<char32_t> hoverScalars(const std::string& utf8) {
    std::vector<char32_t> out;
    const char* p = utf8.c_str();
    const char* end = p + utf8.size();
    while (p < end) {
        gunichar c = g_utf8_get_char_validated(p, end - p);
        if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) {
            out.push_back(0xFFFD);
            ++p;
            continue;
        }
        out.push_back(c);
        p = g_utf8_next_char(p);
    }
    return out;
}

std::optional<HoverBlock> HoverBlock::decode(const std::string& json) {
    auto v = JSONValue::parse(json);
    if (!v || !v->isObject()) return std::nullopt;
    HoverBlock b;
    auto text = [&](const char* key, std::string& out) {
        auto s = v->stringAt(key);
        if (s) out = *s;
        return s.has_value();
    };
    auto integer = [&](const char* key, int& out) {
        auto n = v->numberAt(key);
        if (!n || !std::isfinite(*n) || std::floor(*n) != *n || std::fabs(*n) > 1e9) return false;
        out = static_cast<int>(*n);
        return true;
    };
    if (!text("kind", b.kind) || !integer("startRow", b.startRow) || !integer("startCol", b.startCol) ||
        !integer("endRow", b.endRow) || !integer("endCol", b.endCol) || !text("text", b.text) ||
        !text("label", b.label))
        return std::nullopt;
    return b;
}

HoverSel HoverSel::fromBlock(const HoverBlock& b, int top, int columns) {
    HoverSel s;
    s.sr = b.startRow + top;
    s.sc = b.startCol;
    s.er = b.endRow + top;
    s.ec = b.endCol;
    s.kind = b.kind;
    s.label = b.label;
    s.text = b.text;
    const bool wraps = b.kind == "step" || b.kind == "reply" || b.kind == "output" || b.kind == "code";
    const int rest = columns - b.startCol;
    s.wrapWidth = wraps && rest >= 1 ? rest : 0;
    return s;
}

namespace {

bool isSpace(char32_t c) { return c == U' '; }

int firstNonSpace(const std::vector<char32_t>& cs) {
    for (size_t i = 0; i < cs.size(); ++i)
        if (!isSpace(cs[i])) return static_cast<int>(i);
    return -1;
}

int lastNonSpace(const std::vector<char32_t>& cs) {
    for (size_t i = cs.size(); i-- > 0;)
        if (!isSpace(cs[i])) return static_cast<int>(i);
    return -1;
}

}  // namespace

namespace HoverGeo {

std::optional<HoverRect> rect(const HoverSel& sel, const std::vector<std::string>& rows, int top, HoverCell cell) {
    const int d = sel.sr - top, e = sel.er - top;
    const int count = static_cast<int>(rows.size());
    if (!(cell.width > 0) || e < 0 || d >= count) return std::nullopt;
    int g = sel.sc, h = sel.ec;
    if (d < e) {
        for (int i = std::max(d, 0); i <= std::min(e, count - 1); ++i) {
            const auto cs = hoverScalars(rows[static_cast<size_t>(i)]);
            const int first = firstNonSpace(cs);
            if (first < 0) continue;
            if (i != d) g = std::min(g, first);
            if (i != e) h = std::max(h, lastNonSpace(cs));
        }
    }
    return HoverRect{g * cell.width - 4, d * cell.height - 1, (h - g + 1) * cell.width + 8, (e - d + 1) * cell.height + 2};
}

Handles handles(const HoverSel& sel, int top, HoverCell cell) {
    return {{sel.sc * cell.width - 2, (sel.sr - top) * cell.height - 1, 2, cell.height + 2},
            {(sel.ec + 1) * cell.width, (sel.er - top) * cell.height - 1, 2, cell.height + 2}};
}

DragPoint dragPoint(double px, double py, int top, int visibleRows, HoverCell cell) {
    int row = cell.height > 0 ? static_cast<int>(std::trunc(py / cell.height)) : 0;
    row = std::clamp(row, 0, std::max(visibleRows - 1, 0));
    // std::round takes halves away from zero.
    const int col = cell.width > 0 ? static_cast<int>(std::round(px / cell.width)) : 0;
    return {top + row, col};
}

std::optional<HoverSel> drag(const HoverSel& sel, bool startHandle, double px, double py, int top, int visibleRows,
                             HoverCell cell, int columns, const RangeText& rangeText) {
    if (!(cell.width > 0) || !(cell.height > 0) || visibleRows <= 0) return std::nullopt;
    const auto p = dragPoint(px, py, top, visibleRows, cell);
    int sr = sel.sr, sc = sel.sc, er = sel.er, ec = sel.ec;
    if (startHandle) {
        sr = p.row;
        sc = std::max(p.col, 0);
    } else {
        er = p.row;
        ec = p.col > 0 ? p.col - 1 : 0;
    }
    if (er < sr || (er == sr && ec < sc)) {
        std::swap(sr, er);
        std::swap(sc, ec);
    }
    const int first = std::max(sr - top, 0), last = std::min(er - top, visibleRows - 1);
    if (last < first) return std::nullopt;
    const std::string text = rangeText ? rangeText(first, sr - top < 0 ? 0 : sc, last, ec) : std::string();
    HoverSel out;
    out.sr = sr;
    out.sc = sc;
    out.er = er;
    out.ec = ec;
    out.kind = sel.kind == "code" ? "code" : "range";
    const auto lines = 1 + std::count(text.begin(), text.end(), '\n');
    out.label = lines == 1 ? "a line you picked" : std::to_string(lines) + " lines you picked";
    out.text = text;
    out.wrapWidth = columns;
    out.adjusted = true;
    return out;
}

}  // namespace HoverGeo

namespace HoverPlace {

HoverSize Sizes::of(HoverButtonStyle s) const {
    switch (s) {
        case HoverButtonStyle::column: return column;
        case HoverButtonStyle::grid: return grid;
        case HoverButtonStyle::row: return row;
        case HoverButtonStyle::below: return below;
    }
    return below;
}

bool emptyFrom(const std::vector<std::string>& rows, int col, int first, int last) {
    const int from = std::max(col, 0);
    for (int r = first; r <= last; ++r) {
        if (r < 0 || r >= static_cast<int>(rows.size())) continue;
        const auto cs = hoverScalars(rows[static_cast<size_t>(r)]);
        for (size_t i = static_cast<size_t>(from); i < cs.size(); ++i)
            if (!isSpace(cs[i])) return false;
    }
    return true;
}

Layout layout(HoverRect t, const std::vector<std::string>& rows, int f, int l, HoverCell cell, HoverSize b,
              const Sizes& sizes) {
    const double cw = std::max(cell.width, 1.0), ch = std::max(cell.height, 1.0);
    const int first = std::max(f, 0);
    const bool roomBeside = static_cast<int>(b.width / cw) > 0 &&
                            emptyFrom(rows, static_cast<int>(std::ceil((t.maxX() - 4) / cw)), first, std::max(first, l));
    if (roomBeside) {
        const double right = b.width - 8;
        std::optional<Layout> best;
        double bestExtra = 0;
        for (auto style : {HoverButtonStyle::column, HoverButtonStyle::grid, HoverButtonStyle::row}) {
            const HoverSize s = sizes.of(style);
            const double x = right - 5 - s.width;
            if (x < t.maxX() + 10) continue;
            const double extra = std::max(s.height + 10 - t.height, 0.0);
            std::optional<HoverRect> tab;
            if (extra > 0) {
                tab = HoverRect{x - 5, t.minY(), s.width + 10, s.height + 10};
                if (tab->maxY() > b.height - 4) continue;
                const int under = static_cast<int>(std::ceil(tab->maxY() / ch)) - 1;
                if (!emptyFrom(rows, static_cast<int>(std::floor(tab->minX() / cw)), l + 1, std::max(l + 1, under)))
                    continue;
            }
            if (!best || extra < bestExtra) {
                best = Layout{{t.minX(), t.minY(), right - t.minX(), t.height}, tab, {x, t.minY() + 5, s.width, s.height}, style};
                bestExtra = extra;
            }
        }
        if (best) return *best;
    }
    const HoverSize s = sizes.below;
    double x = std::min(std::max(t.maxX() - s.width, 6.0), b.width - s.width - 6);
    x = std::max(x, 6.0);
    double y = t.maxY() + 4;
    if (y + s.height > b.height - 4) y = t.minY() - s.height - 4;
    if (y < 4) y = std::max(std::min(b.height - s.height - 4, t.maxY() - s.height - 4), 4.0);
    return Layout{t, std::nullopt, {x, y, s.width, s.height}, HoverButtonStyle::below};
}

HoverRect answer(HoverSize size, HoverRect a, HoverSize b) {
    const double w = std::min(b.width - 12, size.width), h = std::min(b.height - 12, size.height);
    double y = a.maxY() + 8;
    if (y + h > b.height - 6) y = a.minY() - h - 8;
    const double x = std::min(b.width - w - 6, std::max(a.minX(), 6.0));
    if (y >= 6) return {x, y, w, h};
    if (a.maxX() + 8 + w <= b.width - 6) return {a.maxX() + 8, std::max(std::min(b.height - h - 6, a.minY()), 6.0), w, h};
    return {x, std::max(std::min(b.height - h - 6, a.maxY() + 8), 6.0), w, h};
}

HoverRect askPanel(HoverSize size, const Layout& l, HoverSize b) {
    const double sw = std::min(size.width, b.width - 12), sh = std::min(size.height, b.height - 12);
    double x = std::min(b.width - sw - 6, std::max(l.panel.maxX() - sw, 6.0));
    double y = std::max(l.tab ? l.tab->maxY() : 0.0, l.card.maxY()) + 6;
    if (y + sh > b.height - 6) {
        if (l.card.minY() - 6 - sh >= 6) {
            y = l.card.minY() - 6 - sh;
        } else {
            x = std::max(l.panel.minX() - sw - 8, 6.0);
            y = std::max(std::min(b.height - sh - 6, l.panel.minY()), 6.0);
        }
    }
    // Left of a wide bar in a narrow view it would stand past the right edge.
    x = std::max(std::min(x, b.width - sw - 6), 6.0);
    return {x, y, sw, sh};
}

}  // namespace HoverPlace
}  // namespace tarvish
