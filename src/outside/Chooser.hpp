#pragma once
// Chooser asks the user where a Claude Code chat from an outside terminal should go: split
// beside the terminal, into the application, or nowhere. This is the part the socket needs;
// the outside-terminal work fills in the window. Main thread.
#include <functional>
#include <string>

namespace tarvish {

class Chooser {
public:
    static Chooser& shared();
    // reply later gets "split", "app" or "cancel"; an earlier open chooser is answered "cancel".
    void ask(std::function<void(std::string)> reply);

private:
    std::function<void(std::string)> open_;
};

}  // namespace tarvish
