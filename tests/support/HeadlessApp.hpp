#pragma once
// The application binary run to its end with no display, in a throw-away home: how the tests run
// its command-line modes.
#include <map>
#include <string>
#include <vector>

#include "../TestSupport.hpp"
#include "platform/Shell.hpp"

namespace tarvish::test {

// Runs tarvish-app with `args`, its home, data and settings folders under `home` and no display,
// for up to `seconds`; `more` adds variables (it does not replace those).
inline ShellResult runHeadlessApp(const TempDir& home, std::vector<std::string> args, double seconds,
                                  const std::map<std::string, std::string>& more = {}) {
    std::map<std::string, std::string> env{{"HOME", home / "home"}, {"TARVISH_DIR", home / "data"},
                                           {"XDG_CONFIG_HOME", home / "config"}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}};
    env.insert(more.begin(), more.end());
    args.insert(args.begin(), TARVISH_BUILD_DIR "/tarvish-app");
    return Shell::runArgv(args, std::nullopt, std::nullopt, env, seconds);
}

}  // namespace tarvish::test
