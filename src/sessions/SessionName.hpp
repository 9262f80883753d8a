#pragma once
// The name a session goes by in the tab strip, the guests' prompts and the group chat. Main
// thread.
#include <string>

namespace tarvish {

class Session;

// The display name of a session: "~" when its current folder is the home folder, else the
// last path component of its current folder.
std::string sessionName(const Session& session);

}  // namespace tarvish
