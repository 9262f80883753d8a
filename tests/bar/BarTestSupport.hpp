#pragma once
// Helpers for the bar view-model tests: hand-written core-script answers (FakeQueries that
// also count what was asked), items and takeovers, and finding pieces by id.
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "bar/BarInput.hpp"
#include "bar/BarPiece.hpp"

namespace tarvish::test {

// A bar's input with nothing going on, for session "s1".
inline BarInput idle() {
    BarInput in;
    in.sessionId = "s1";
    return in;
}

class FakeQueries : public BarQueries {
public:
    std::map<std::string, std::vector<BarItem>> presets;  // a tool with an entry has presets (when not empty)
    std::map<std::string, CoreEngine::Page> pages;        // by item id; else the engine's fallback
    std::map<std::string, std::vector<std::string>> secrets;
    std::map<std::string, bool> stored;                   // absent: the keyring has not answered
    std::map<std::string, BarItem> setupItems;            // by env name
    std::vector<std::string> asked;                       // every question, in order

    bool hasPresets(const std::string& id) override {
        asked.push_back("presets " + id);
        auto p = presets.find(id);
        return p != presets.end() && !p->second.empty();
    }
    std::vector<BarItem> presetItems(const std::string& id) override {
        asked.push_back("presetItems " + id);
        auto p = presets.find(id);
        return p == presets.end() ? std::vector<BarItem>{} : p->second;
    }
    CoreEngine::Page actionPage(const BarItem& item, const std::string&, const std::string&) override {
        asked.push_back("actionPage " + item.id);
        auto p = pages.find(item.id);
        return p == pages.end() ? CoreEngine::Page{item.label, "OK", true, false, false} : p->second;
    }
    std::vector<std::string> toolSecrets(const std::string& id) override {
        auto s = secrets.find(id);
        return s == secrets.end() ? std::vector<std::string>{} : s->second;
    }
    std::optional<bool> keyStored(const std::string& name) override {
        auto s = stored.find(name);
        if (s == stored.end()) return std::nullopt;
        return s->second;
    }
    std::optional<BarItem> secretSetupItem(const std::string&, const std::string& env) override {
        auto s = setupItems.find(env);
        if (s == setupItems.end()) return std::nullopt;
        return s->second;
    }
};

inline BarItem item(std::string id, std::string label, JSONValue action = JSONValue::object({{"type", "openUrl"}}),
                    std::string target = "", std::string icon = "") {
    BarItem i;
    i.id = std::move(id);
    i.label = std::move(label);
    i.action = std::move(action);
    i.target = std::move(target);
    i.icon = std::move(icon);
    return i;
}

inline Takeover takeover(std::string id, std::string kind, std::vector<BarItem> items = {}) {
    Takeover t;
    t.id = std::move(id);
    t.kind = std::move(kind);
    t.question = "Question " + t.id + "?";
    t.cta = "Do it";
    t.detail = "detail of " + t.id;
    t.items = std::move(items);
    return t;
}

inline ToolInfo tool(std::string id, std::string name, std::string color = "#F05032") {
    ToolInfo t;
    t.id = std::move(id);
    t.name = std::move(name);
    t.color = std::move(color);
    t.pill = t.id;
    return t;
}

// The first piece with this id, searching the pieces and their children depth first.
inline const BarPiece* find(const std::vector<BarPiece>& pieces, const std::string& id) {
    for (const auto& p : pieces) {
        if (p.id == id) return &p;
        if (auto c = find(p.children, id)) return c;
    }
    return nullptr;
}

// The ids of the pieces, in order (top level only).
inline std::vector<std::string> ids(const std::vector<BarPiece>& pieces) {
    std::vector<std::string> out;
    for (const auto& p : pieces) out.push_back(p.id);
    return out;
}

}  // namespace tarvish::test
