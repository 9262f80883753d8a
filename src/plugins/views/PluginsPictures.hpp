#pragma once
// The plugins window's command-line modes: --render-plugins <png> [tab] draws the window's
// content as a still picture 900 wide (the user's plugin files, or the sample snapshot when they
// list no plugin), and --check-plugins-window measures the content off screen for the Installed
// and Discover tabs and prints whether its scroll view can scroll. Both print what they report.
// Main thread.
#include <string>

#include "platform/ModeCall.hpp"
#include "plugins/PluginsModel.hpp"

namespace tarvish::PluginsPictures {

ModeResult render(const ModeCall& call);
ModeResult checkWindow(const ModeCall& call);

// The tab a picture's tab word opens: "discover", "add", anything else the Installed tab.
PluginsModel::Tab tabFromWord(const std::string& word);

}  // namespace tarvish::PluginsPictures
