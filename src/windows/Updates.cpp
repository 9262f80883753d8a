/*
 * Provides the one update service, made on first use and then shared.
 */
#include "windows/Updates.hpp"

namespace tarvish {

Updates& Updates::shared() {
    static Updates updates;
    return updates;
}

namespace UpdateRules {
std::vector<std::string> selfCheck() { return {"The update rules are not built yet."}; }
}

}  // namespace tarvish
