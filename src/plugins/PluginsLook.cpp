#include "plugins/PluginsLook.hpp"

#include <glib.h>

#include <algorithm>
#include <memory>

#include "plugins/CaseText.hpp"

namespace tarvish::PluginsLook {

namespace {

constexpr const char* tints[8] = {"#3B4A63", "#46405E", "#3D5450", "#5A4A3A",
                                  "#4E3F4F", "#3F4F5E", "#4A5238", "#57413F"};
constexpr const char* noLetter = "\u2022";
constexpr const char* bylineSeparator = " \u00B7 ";
constexpr const char* countsSeparator = "\u00A0\u00A0\u00B7  ";

using CaseText::lower;

// The first character upper-cased, the rest unchanged.
std::string capitalised(const std::string& text) {
    if (text.empty() || !g_utf8_validate(text.c_str(), -1, nullptr)) return text;
    gunichar first = g_utf8_get_char(text.c_str());
    char buffer[8] = {};
    int n = g_unichar_to_utf8(g_unichar_toupper(first), buffer);
    return std::string(buffer, n) + std::string(g_utf8_next_char(text.c_str()));
}

}  // namespace

int columns(int width) { return std::max(1, (width + columnSpacing) / (columnMin + columnSpacing)); }

std::string installedLabel(size_t installed) {
    return installed == 0 ? "Installed" : "Installed  " + std::to_string(installed);
}

Body body(const PluginSnapshot& snap, PluginsModel::Tab tab) {
    using Tab = PluginsModel::Tab;
    if (!snap.claudeFound)
        return {Body::Kind::calm, "Claude Code isn't on this computer yet, so there are no plugins to show."};
    switch (tab) {
        case Tab::installed:
            if (!snap.installed.empty()) return {Body::Kind::grid, ""};
            if (snap.marketplaces.empty()) return {Body::Kind::calm, "No plugins yet. Add a marketplace to find some."};
            return {Body::Kind::calm, "No plugins yet. Find some in Discover."};
        case Tab::discover:
            if (snap.marketplaces.empty()) return {Body::Kind::calm, "No marketplaces yet. Add one to browse plugins."};
            return {Body::Kind::discover, ""};
        case Tab::add:
            return {Body::Kind::add, ""};
    }
    return {};
}

Discover discover(size_t found, const std::string& query, bool still, size_t notRead) {
    Discover d;
    if (found == 0) {
        d.calm = query.empty() ? std::string("You have everything these marketplaces offer.")
                               : "Nothing matches \u201C" + query + "\u201D.";
        return d;
    }
    // Without a search, the plugins the load did not keep are offered too.
    const size_t all = found + (query.empty() ? notRead : 0);
    d.cards = std::min(found, still ? stillCards : windowCards);
    if (all > d.cards) d.more = "and " + std::to_string(all - d.cards) + " more";
    return d;
}

Status status(const std::string& note, bool working, bool noteIsError) {
    return {!note.empty(), !note.empty() && working, noteIsError};
}

uint32_t tileHash(const std::string& text) {
    uint32_t hash = 5381;
    if (!g_utf8_validate(text.c_str(), -1, nullptr)) {
        for (unsigned char c : text) hash = hash * 33 + c;
        return hash;
    }
    for (const char* p = text.c_str(); *p; p = g_utf8_next_char(p)) hash = hash * 33 + g_utf8_get_char(p);
    return hash;
}

size_t tileIndex(const std::string& text) { return tileHash(text) % 8; }

const char* tint(size_t index) { return tints[index % 8]; }

Tile tile(const std::string& text) {
    Tile t{tints[tileIndex(text)], noLetter};
    if (!g_utf8_validate(text.c_str(), -1, nullptr)) return t;
    for (const char* p = text.c_str(); *p; p = g_utf8_next_char(p)) {
        gunichar ch = g_utf8_get_char(p);
        if (g_unichar_isalnum(ch)) {
            char buffer[8] = {};
            int n = g_unichar_to_utf8(g_unichar_toupper(ch), buffer);
            t.letter.assign(buffer, n);
            break;
        }
    }
    return t;
}

std::string byline(const PluginInfo& p) {
    std::vector<std::string> parts;
    if (p.author && lower(*p.author) != lower(p.title) && lower(*p.author) != lower(p.name)) parts.push_back(*p.author);
    if (p.installed) {
        if (p.version) parts.push_back("v" + *p.version);
        if (!p.enabled) parts.push_back("Off");
    } else if (p.category && !p.category->empty()) {
        parts.push_back(capitalised(*p.category));
    }
    std::string out;
    for (const auto& part : parts) out += (out.empty() ? "" : bylineSeparator) + part;
    return out;
}

std::string description(const PluginInfo& p) { return p.description.empty() ? "No description." : p.description; }

int descriptionLines(const PluginInfo& p) { return p.installed ? 2 : 3; }

double descriptionOpacity(const PluginInfo& p) { return p.installed && !p.enabled ? 0.55 : 0.9; }

std::optional<std::string> countsLine(const PluginInfo& p) {
    if (!p.counts) return std::nullopt;
    auto chips = p.counts->chips();
    if (chips.empty()) return std::nullopt;
    std::string out;
    for (const auto& chip : chips) out += (out.empty() ? "" : countsSeparator) + chip;
    return out;
}

bool hasSwitch(const PluginInfo& p) { return p.installed && p.scope == "user"; }

bool projectTag(const PluginInfo& p) { return p.installed && p.scope != "user"; }

Footer footer(const PluginInfo& p, const std::optional<std::string>& working,
              const std::optional<std::string>& confirmRemove) {
    const bool idle = !working.has_value();
    if (working && *working == p.id()) return {Footer::Kind::working, false};
    if (!p.installed) return {Footer::Kind::install, idle};
    if (p.scope != "user") return {Footer::Kind::none, false};
    if (confirmRemove && *confirmRemove == p.id()) return {Footer::Kind::keepRemove, idle};
    return {Footer::Kind::remove, idle};
}

AddButton addButton(const std::string& source, const std::optional<std::string>& working) {
    AddButton b;
    b.label = working && *working == PluginsModel::marketKey ? "Adding\u2026" : "Add";
    b.enabled = !working && PluginsModel::validSource(source).has_value();
    return b;
}

std::string pluginCount(int count) { return count == 1 ? "1 plugin" : std::to_string(count) + " plugins"; }

}  // namespace tarvish::PluginsLook
