#pragma once
// Grab shares a piece of text through the desktop's sharing at the pointer. The select-and-ask
// work fills it in; until then nothing opens. Main thread.
#include <string>

namespace tarvish::Grab {

void shareAtPointer(const std::string& text);

}  // namespace tarvish::Grab
