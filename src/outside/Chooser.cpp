#include "outside/Chooser.hpp"

namespace tarvish {

Chooser& Chooser::shared() {
    static Chooser chooser;
    return chooser;
}

void Chooser::ask(std::function<void(std::string)> reply) {
    if (auto earlier = std::move(open_)) earlier("cancel");
    open_ = nullptr;
    // There is no window to choose in until the outside-terminal work lands: the chooser closes
    // at once, as a closed window would answer.
    if (reply) reply("cancel");
}

}  // namespace tarvish
