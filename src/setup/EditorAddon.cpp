#include "setup/EditorAddon.hpp"

namespace tarvish::EditorAddon {

void ensure() {}
std::vector<std::string> selfCheck() { return {"The editor add-on installer is not built yet."}; }

}  // namespace tarvish::EditorAddon
