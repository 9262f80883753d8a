#pragma once
// The line a rule check prints for each rule, "ok   " or "FAIL " and the rule, and whether
// every rule so far held. Never stops at a failure.
#include <iostream>
#include <string>

namespace tarvish {

struct RulePrinter {
    bool all = true;
    void operator()(bool holds, const std::string& rule) {
        std::cout << (holds ? "ok   " : "FAIL ") << rule << std::endl;
        all = all && holds;
    }
};

}  // namespace tarvish
