// libFuzzer target over one hook-socket request: the bytes a connection sends are cut into the
// request line, repaired to UTF-8 and parsed exactly as the socket's connection threads do, and
// every request that parses goes to AppState::handle on a booted headless state (real core
// script, inert neighbours, virtual clock). Any crash, leak, memory error or undefined behaviour
// under the sanitizers is a finding; so is a reply function called twice.
//
// Built only with -DTARVISH_FUZZ=ON by `make fuzz` (clang, its own build tree). A request whose
// txSession is "@tab" is sent as from the open tab, so the paths of a known session are reached.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/AppState.hpp"
#include "app/KnownProjects.hpp"
#include "platform/JSONValue.hpp"
#include "platform/LineReader.hpp"
#include "platform/MainQueue.hpp"
#include "platform/Text.hpp"
#include "sessions/Session.hpp"

namespace {

using namespace tarvish;

struct Harness {
    std::string root;
    std::string project;
    std::shared_ptr<AppState> app;
    std::shared_ptr<Session> tab;
};

Harness* harness = nullptr;

std::string makeRoot() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "tarvish-fuzz-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) std::abort();
    return tmpl;
}

void setUp() {
    harness = new Harness;
    harness->root = makeRoot();
    // Data and settings go to a folder of this run, never the developer's own.
    ::setenv("TARVISH_DIR", (harness->root + "/data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (harness->root + "/config").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (harness->root + "/cache").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (harness->root + "/share").c_str(), 1);
    ::unsetenv("TARVISH_DEBUG");
    MainQueue::useVirtualClock();
    // The application's one state: much of the code reaches it through AppState::shared(), and
    // a second state made there would run a second core script beside this one. The harness is
    // never freed, so the state outlives the static that holds it and is not torn down at exit.
    harness->app = AppState::sharedPtr();
    harness->app->services = AppState::Services::inert();
    harness->app->boot();
    // /dev/shm keeps the project outside every temporary folder and Git tree, as the tests do.
    std::string project = std::filesystem::exists("/dev/shm") ? "/dev/shm" : harness->root;
    project += "/tarvish-fuzz-project-" + std::to_string(::getpid());
    std::filesystem::create_directories(project);
    harness->project = project;
    // The run's folders go when the fuzzer ends normally; a crash leaves them for a look.
    std::atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(harness->project, ec);
        std::filesystem::remove_all(harness->root, ec);
    });
    harness->tab = harness->app->newSession(project);
    // A known project, so that a context request does not start the tool search every time.
    harness->app->knownProjects().remember(project);
    MainQueue::drain();
}

}  // namespace

// JavaScriptCore keeps its strings alive from its own mapped heap, which the leak checker does
// not scan: its allocations would all look lost. Leaks of our own code are still reported.
extern "C" const char* __lsan_default_suppressions() { return "leak:libjavascriptcoregtk-6.0.so\n"; }

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    LineReader reader;
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // Fed in chunks as received from the socket.
    while (!bytes.empty() && !reader.feed(bytes.substr(0, LineReader::chunkBytes)))
        bytes.remove_prefix(std::min(bytes.size(), LineReader::chunkBytes));
    if (reader.empty()) return 0;
    std::string text = Text::validUtf8(reader.line());
    std::optional<JSONValue> request = JSONValue::parse(text);
    if (!request) return 0;
    if (request->isObject() && request->stringOr("txSession") == "@tab")
        request = request->with("txSession", harness->tab->id);

    auto calls = std::make_shared<int>(0);
    harness->app->handle(*request, [calls](std::optional<std::string>) {
        if (++*calls > 1) {
            std::fprintf(stderr, "reply called twice\n");
            std::abort();
        }
    });
    // Posted work, and every timer the request started (a room turn, a refresh, a time-out).
    MainQueue::advance(700);
    MainQueue::drain();
    return 0;
}
