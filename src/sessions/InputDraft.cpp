#include "sessions/InputDraft.hpp"

namespace tarvish::InputDraft {

std::vector<std::string> selfCheck() { return {"The input-draft reader is not built yet."}; }

}  // namespace tarvish::InputDraft
