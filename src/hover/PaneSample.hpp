#pragma once
// The sample Claude Code screen of the pane pictures (32 rows: a prompt, replies, a Bash step
// with its test output, an edit, the prompt box), also what the overlay's tests rest the
// pointer on. Constants; any thread.
#include <string>
#include <vector>

namespace tarvish::PaneSample {

inline const std::vector<std::string>& rows() {
    static const std::vector<std::string> list = [] {
        std::vector<std::string> r = {
            "> Run the tests and fix anything that fails",
            "",
            "\u23FA I'll run the whole suite first to see what fails.",
            "",
            "\u23FA Bash(npm test)",
            "  \u23BF  PASS  src/cart.test.ts",
            "     FAIL  src/checkout.test.ts",
            "       \u2715 applies the discount code (12 ms)",
            "         Expected: 90.00   Received: 92.25",
            "     Tests: 1 failed, 23 passed, 24 total",
            "",
            "\u23FA The discount is taken off after tax instead of before. I'll",
            "  move it so the code comes off the price first.",
            "",
            "\u23FA Update(src/checkout.ts)",
            "  \u23BF  Updated src/checkout.ts with 2 additions and 1 removal",
            "",
            "\u273B Running the tests again\u2026",
        };
        r.resize(29);
        std::string rule;
        for (int i = 0; i < 80; ++i) rule += "\u2500";
        r.push_back(rule);
        r.emplace_back("> ");
        r.push_back(rule);
        return r;
    }();
    return list;
}

}  // namespace tarvish::PaneSample
