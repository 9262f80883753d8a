#pragma once
// The state the application fuzzers run on: the application's one AppState booted headless
// (real core script, inert neighbours, virtual clock) with one tab open on a project folder, its
// data and settings in a folder of the run, never the developer's own. Called once, from
// LLVMFuzzerInitialize; what it makes is never freed, so the state outlives the static that
// holds it and is not torn down while the process ends.
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "app/AppState.hpp"
#include "core/KnownProjects.hpp"
#include "platform/MainQueue.hpp"
#include "sessions/Session.hpp"

// The booted state runs a core script: JavaScriptCore keeps its strings alive from its own mapped
// heap, which the leak checker does not scan, so its allocations would all look lost. Leaks of
// our own code are still reported. Not inline: the sanitizer looks the function up by name, and each
// fuzzer is a program of its own that includes this header once.
extern "C" const char* __lsan_default_suppressions() { return "leak:libjavascriptcoregtk-6.0.so\n"; }

namespace tarvish::fuzz {

struct BootedState {
    std::string root;     // the run's folder
    std::string project;  // the tab's project folder
    std::shared_ptr<AppState> app;
    std::shared_ptr<Session> tab;
};

// `name` names the run's folders ("tarvish-<name>-…"). The environment the caller set (the
// debug switch, stand-in origins) stays as it is.
inline BootedState& boot(const std::string& name) {
    auto* state = new BootedState;
    std::string tmpl = (std::filesystem::temp_directory_path() / ("tarvish-" + name + "-XXXXXX")).string();
    if (!::mkdtemp(tmpl.data())) std::abort();
    state->root = tmpl;
    ::setenv("TARVISH_DIR", (state->root + "/data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (state->root + "/config").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (state->root + "/cache").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (state->root + "/share").c_str(), 1);
    MainQueue::useVirtualClock();
    // The application's one state: much of the code reaches it through AppState::shared(), and
    // a second state made there would run a second core script beside this one.
    state->app = AppState::sharedPtr();
    state->app->services = AppState::Services::inert();
    state->app->boot();
    // /dev/shm keeps the project outside every temporary folder and Git tree, as the tests do.
    state->project = (std::filesystem::exists("/dev/shm") ? std::string("/dev/shm") : state->root) + "/tarvish-" +
                     name + "-project-" + std::to_string(::getpid());
    std::filesystem::create_directories(state->project);
    // The run's folders go when the fuzzer ends normally; a crash leaves them for a look.
    static BootedState* made = state;
    std::atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(made->project, ec);
        std::filesystem::remove_all(made->root, ec);
    });
    state->tab = state->app->newSession(state->project);
    // A known project, so that a context request does not start the tool search every time.
    state->app->knownProjects().remember(state->project);
    MainQueue::drain();
    return *state;
}

}  // namespace tarvish::fuzz
