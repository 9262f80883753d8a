#include "hover/Grab.hpp"

namespace tarvish::Grab {

void shareAtPointer(const std::string&) {}

}  // namespace tarvish::Grab
