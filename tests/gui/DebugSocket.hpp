#pragma once
// The debug commands of a started application (TARVISH_DEBUG=1), one request line each over
// its socket: what the tests that drive the application binary say to it.
#include <filesystem>
#include <sstream>
#include <string>

#include "AppLaunch.hpp"
#include "GuiSupport.hpp"
#include "platform/JSONValue.hpp"

namespace tarvish::test {

struct DebugSocket {
    std::string path;

    // Waits up to `seconds` for the socket the application makes in `runFolder` to answer.
    static DebugSocket waitFor(const std::string& runFolder, double seconds) {
        DebugSocket found;
        runUntil([&] {
            std::error_code ec;
            for (const auto& e : std::filesystem::directory_iterator(runFolder, ec))
                if (e.path().extension() == ".sock") found.path = e.path().string();
            return !found.path.empty() && found.ask(R"({"kind":"debug-bar"})").find("\"mode\"") != std::string::npos;
        }, seconds);
        return found;
    }

    std::string ask(const std::string& line) const { return askSocket(path, line); }
    std::string send(const JSONValue& request) const { return ask(request.json()); }
    std::string click(const std::string& label) const {
        return send(JSONValue::object({{"kind", "debug-click"}, {"label", label}}));
    }
    JSONValue bar() const { return JSONValue::parse(send(JSONValue::object({{"kind", "debug-bar"}}))).value_or(JSONValue()); }
    // The active tab's visible rows, one line each.
    std::string screen() const {
        std::string out;
        if (auto rows = JSONValue::parse(send(JSONValue::object({{"kind", "debug-screen"}}))); rows && rows->arrayItems())
            for (const auto& r : *rows->arrayItems()) out += r.string().value_or("") + "\n";
        return out;
    }
    // Claude Code's prompt box is on the screen: a "❯" line right under a rule.
    bool promptBoxShown() const {
        std::istringstream in(screen());
        std::string previous;
        for (std::string line; std::getline(in, line); previous = line)
            if (line.rfind("\u276F", 0) == 0 && previous.rfind("\u2500\u2500\u2500", 0) == 0) return true;
        return false;
    }
    // Whether the end of `text` stands in the input line: after the screen's last "❯" (Claude
    // Code's prompt box) or, with none, anywhere; spaces and line breaks aside, as a long line
    // wraps.
    bool shows(const std::string& text) const {
        auto squeezed = [](const std::string& in) {
            std::string out;
            for (char c : in)
                if (c != ' ' && c != '\n') out += c;
            return out;
        };
        const std::string tail = squeezed(text.substr(text.size() > 24 ? text.size() - 24 : 0));
        std::string shown = screen();
        if (auto box = shown.rfind("\u276F"); box != std::string::npos) shown.erase(0, box);
        return squeezed(shown).find(tail) != std::string::npos;
    }
    // Types the text into the active tab, then Enter once the text shows there (a person
    // presses it after seeing what was typed; a fixed pause is too short under load).
    void typeLine(const std::string& text) const {
        send(JSONValue::object({{"kind", "debug-type"}, {"text", text}}));
        runUntil([&] { return shows(text); }, 10);
        send(JSONValue::object({{"kind", "debug-type"}, {"text", "\r"}}));
    }
};

}  // namespace tarvish::test
