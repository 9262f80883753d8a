#pragma once
// The pieces the guest rule check shares between its files: the list of broken rules and how
// lists and screen rows are written. Internal to the check (GuestCheck.cpp, GuestChatRules.cpp).
#include <string>
#include <vector>

namespace tarvish {
class CoreEngine;
}

namespace tarvish::GuestCheck {

// The broken rules' sentences, in the order the rules ran.
struct Check {
    std::vector<std::string> fails;
    void operator()(bool holds, const std::string& sentence) {
        if (!holds) fails.push_back(sentence);
    }
    // A rule whose functions belong to a part of the application not built yet.
    static void skip(const std::string& rule);
};

// ["a", "b"]
std::string listText(const std::vector<std::string>& items);
// A screen row of 40 box-drawing lines, as Claude Code draws above and below its input box.
std::string boxRule();

// The rules on how guests and held messages appear in the chat, in their order.
void chatRules(Check& check, CoreEngine& engine);

}  // namespace tarvish::GuestCheck
