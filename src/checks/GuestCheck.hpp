#pragma once
// The guest rule check (--check-guests): the guest client, the core script's guest functions, the
// naming and the chat rules guests take part in, all on canned replies and transcripts. Below it,
// the pieces its two files (GuestCheck.cpp, GuestChatRules.cpp) share: the list of broken rules
// and how lists and screen rows are written.
#include <string>
#include <vector>

namespace tarvish {
class CoreEngine;
}

namespace tarvish::GuestCheck {

// Runs every rule; the sentences of the broken ones, none when all hold.
std::vector<std::string> selfCheck();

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
