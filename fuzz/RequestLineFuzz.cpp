// libFuzzer target over one hook-socket request: the bytes a connection sends are cut into the
// request line, repaired to UTF-8 and parsed exactly as the socket's connection threads do, and
// every request that parses goes to AppState::handle on a booted headless state (real core
// script, inert neighbours, virtual clock). Any crash, leak, memory error or undefined behaviour
// under the sanitizers is a finding; so is a reply function called twice.
//
// Built only with -DTARVISH_FUZZ=ON by `make fuzz` (clang, its own build tree). A request whose
// txSession is "@tab" is sent as from the open tab, so the paths of a known session are reached.
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "BootedState.hpp"
#include "app/AppState.hpp"
#include "platform/JSONValue.hpp"
#include "platform/LineReader.hpp"
#include "platform/MainQueue.hpp"
#include "platform/Text.hpp"
#include "sessions/Session.hpp"

namespace {

using namespace tarvish;

fuzz::BootedState* harness = nullptr;

void setUp() {
    ::unsetenv("TARVISH_DEBUG");
    harness = &fuzz::boot("fuzz");
}

}  // namespace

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
