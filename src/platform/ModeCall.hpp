#pragma once
// The call of a command-line mode job (a built-in check or picture job run by its flag instead of
// the normal start) and what the job answers. The subsystems write the jobs; checks/ModeDispatcher
// registers and runs them.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tarvish {

struct ModeCall {
    std::vector<std::string> args;  // the whole command line, program first
    size_t at = 0;                  // where the flag stands
    // The argument `n` places after the flag, or none.
    std::optional<std::string> after(size_t n = 1) const {
        return at + n < args.size() ? std::optional<std::string>(args[at + n]) : std::nullopt;
    }
    std::string input;  // standard input, for the jobs that read it (--import-key)
};

// What a job answers, by the kind of its flag: the broken rules of a check; success or failure;
// an exit status of its own; a text the dispatcher prints; or nothing (the job printed itself).
using ModeResult = std::variant<std::vector<std::string>, bool, int, std::string, std::monostate>;
using ModeJob = std::function<ModeResult(const ModeCall&)>;

}  // namespace tarvish
