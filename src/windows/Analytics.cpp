/*
 * Carries usage events from the core script's queue to the usage service. start() stores the
 * window context, configures the engine and sets the timer that calls flush(); flush() drains the
 * queue on the calling thread and gives the finished body to a worker, which shares just a
 * Flushing with the caller. The context is held weakly, and the methods that need it do nothing
 * once it is gone. The sharing setting is read again at each use, not cached.
 */
#include "windows/Analytics.hpp"

#include <glib.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "core/BarModel.hpp"
#include "core/Config.hpp"
#include "core/CoreEngine.hpp"
#include "core/ServiceSites.hpp"
#include "core/Settings.hpp"
#include "core/ToolCatalog.hpp"
#include "platform/AtomicFile.hpp"
#include "platform/Background.hpp"
#include "platform/Http.hpp"
#include "platform/Paths.hpp"
#include "platform/Text.hpp"
#include "sessions/SessionTable.hpp"
#include "windows/WindowContext.hpp"
#include "sessions/SessionUI.hpp"

#ifndef TARVISH_VERSION
#define TARVISH_VERSION "0.1.0"
#endif

namespace tarvish {
namespace {

// One flush's end, shared by the worker that posts and the caller that may wait for it.
struct Flushing {
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
};

// Posts the body to each base in turn until one accepts it (202); blocking, on a worker.
void post(const std::string& body, const std::vector<std::string>& bases, const std::shared_ptr<Flushing>& state) {
    for (const auto& base : bases) {
        const std::string url = base + Analytics::eventsPath;
        // An address that does not form a URL ends the flush.
        if (!Http::isWebUrl(url)) break;
        Http::Exchange exchange;
        exchange.url = url;
        exchange.method = "POST";
        exchange.headers = {{"Content-Type", "application/json"}};
        exchange.body = body;
        exchange.timeoutSeconds = Analytics::postTimeout;
        if (Http::send(exchange).status == 202) break;
    }
    // Reached even when no base accepted the body: `done` means the attempts are over, and a
    // waiting flush() is released either way.
    std::lock_guard lock(state->mutex);
    state->done = true;
    state->ended.notify_all();
}

}  // namespace

Analytics& Analytics::shared() {
    static Analytics instance;
    return instance;
}

void Analytics::reset() {
    timer_.cancel();
    windows_.reset();
    installId_.clear();
}

// Looks in memory first, then in the file, then makes a new id. A file that can't be read or holds
// just white space is treated like a missing one: a new id is written in its place.
std::string Analytics::installId() {
    if (!installId_.empty()) return installId_;
    const std::string file = Paths::tarvishDir() + "/install-id";
    auto read = AtomicFile::read(file);
    std::string id = read.state == AtomicFile::ReadState::ok ? Text::trim(read.bytes) : std::string();
    if (id.empty()) {
        gchar* made = g_uuid_string_random();
        id = made;
        g_free(made);
        for (auto& c : id) c = static_cast<char>(g_ascii_tolower(c));
        // A failed write leaves the id for this process only.
        (void)AtomicFile::write(file, id, 0600);
    }
    installId_ = id;
    return installId_;
}

bool Analytics::enabled() const {
    auto windows = windows_.lock();
    return windows && Config::shareUsage(windows->settings.config());
}

void Analytics::configure() {
    auto windows = windows_.lock();
    if (!windows) return;
    windows->engine.usageConfigure(JSONValue::object(
        {{"host", "mac"}, {"app", TARVISH_VERSION}, {"installId", installId()}, {"enabled", enabled()}}));
}

void Analytics::start(std::weak_ptr<WindowContext> windows) {
    windows_ = std::move(windows);
    configure();
    timer_ = MainQueue::every(interval, [] { Analytics::shared().flush(false); });
}

void Analytics::setEnabled(bool on) {
    auto windows = windows_.lock();
    if (!windows) return;
    // The setting is saved before configure(), which reads it back through enabled() to tell the
    // engine. On switching off, the drained events are thrown away, so they can't go out if
    // sharing is turned on again.
    windows->settings.set("shareUsage", JSONValue(on));
    if (!on) (void)windows->engine.usageDrain();
    configure();
}

void Analytics::flush(bool wait) {
    auto windows = windows_.lock();
    if (!windows || !enabled()) return;
    auto events = windows->engine.usageDrain();
    if (events.empty()) return;
    const std::string body = JSONValue(std::move(events)).json();
    auto bases = ServiceSites::bases(windows->settings.config(), ServiceSites::usageKey, windows->engine.serviceURLs());
    // Owned by both sides: with two bases that each take the full 8 s, the worker runs for 16 s,
    // long after a caller that waited 2 s has returned.
    auto state = std::make_shared<Flushing>();
    Background::run([body, bases, state] { post(body, bases, state); });
    if (!wait) return;
    std::unique_lock lock(state->mutex);
    // The predicate covers a worker that finished before this wait began, whose notification would
    // otherwise be missed.
    state->ended.wait_for(lock, std::chrono::duration<double>(quitWait), [&] { return state->done; });
}

// A tool's presets stand alone, and in idle mode a takeover hides the rest: with 2 takeover items
// and 3 pinned ones, 2 are reported, each paired with the takeover. In other modes the engine
// still gets a report, with an empty list.
void Analytics::reportVisible(SessionUI& ui) {
    auto windows = windows_.lock();
    if (!windows || !enabled()) return;
    const auto& bars = windows->table.bars.get();
    auto found = bars.find(ui.sessionId);
    const BarModel& bar = found != bars.end() ? found->second : BarModel::empty();
    std::vector<std::pair<BarItem, std::optional<Takeover>>> items;
    const auto& mode = ui.mode.get();
    using Kind = SessionUI::Mode::Kind;
    if (mode.kind == Kind::tool) {
        for (auto& item : windows->engine.presetItems(mode.toolId, windows->tools.presetOverrides.get())) items.push_back({item, std::nullopt});
    } else if (mode.kind == Kind::idle) {
        if (bar.takeover) {
            for (const auto& item : bar.takeover->items) items.push_back({item, bar.takeover});
        } else {
            for (const auto& item : bar.pinned) items.push_back({item, std::nullopt});
            for (const auto& item : bar.contextual) items.push_back({item, std::nullopt});
        }
    }
    windows->engine.usageSeen(ui.sessionId, items);
}

void Analytics::listen(SessionUI& ui) {
    // The signal belongs to the controller, so the slot never outlives what it reports on.
    SessionUI* controller = &ui;
    ui.modeSet.connect([this, controller] { reportVisible(*controller); });
}

}  // namespace tarvish
