#pragma once
// PluginFiles reads Claude Code's own files about its executable and plugins. Any thread.
#include <optional>
#include <string>

namespace tarvish::PluginFiles {

// The Claude Code executable: the first executable file of the usual install places (the
// home folder's .local/bin, .claude/local, .npm-global/bin, then /usr/local/bin and the
// Homebrew prefix), or none.
std::optional<std::string> claudeBinary();

}  // namespace tarvish::PluginFiles
