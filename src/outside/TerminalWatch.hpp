#pragma once
// TerminalWatch looks for Claude Code sessions running in outside terminals and offers them a
// bar. Created by AppState::boot, owned by the state, which it holds weakly. This is the part
// the central state needs; the outside-terminal work fills in the watching. Main thread.
#include <memory>

namespace tarvish {

class AppState;

class TerminalWatch {
public:
    explicit TerminalWatch(std::weak_ptr<AppState> app) : app_(std::move(app)) {}

private:
    std::weak_ptr<AppState> app_;
};

}  // namespace tarvish
