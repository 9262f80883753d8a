#include "platform/Guarded.hpp"

#include <string>

#include "platform/Log.hpp"

namespace tarvish {

void logGuardedFailure(std::string_view what, const std::exception* e) noexcept {
    try {
        std::string line = "Tarvish: ";
        line.append(what).append(" failed");
        if (e) line.append(": ").append(e->what());
        systemLog(line);
    } catch (...) {
        // Out of memory for the line: nothing more can be said.
    }
}

}  // namespace tarvish
