// One keystroke in a card's field until the window has painted the frame that shows it, beside
// the same keystroke in the same field detached from the card. The card is Git's Commit over a
// live bar controller with the shipped core script: the keystroke goes through the field's
// binding into the open action, the card model is built again (the command line follows the
// message) and its elements are updated in place. Detached, the same field in the same card has
// its binding blocked: the keystroke only draws the field. Keystrokes alternate between the two,
// 200 each, 0.1 s apart (a fast typist), so the frame clock is idle before each; the time runs
// from the text reaching the field to the frame clock's after-paint, which includes the wait for
// the display's next frame. Reported: both medians and their ratio, and beside them the work
// alone (the field's handlers plus the frame from before-paint to after-paint) and its ratio.
// Target: ratio at most 1.5 and the card under one frame (16 ms). Run under a display:
// scripts/with-display build/tarvish_ui_bench --benchmark_filter=Keystroke (make bench does).
#include <benchmark/benchmark.h>
#include <gtkmm.h>
#include <gtkmm/init.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "MainLoop.hpp"
#include "app/AppState.hpp"
#include "bar/views/OverlayCard.hpp"
#include "core/CoreEngine.hpp"
#include "platform/MainQueue.hpp"
#include "sessions/Session.hpp"
#include "sessions/SessionUI.hpp"

using namespace tarvish;
using tarvish::bench::turnUntil;

namespace {

constexpr int keystrokes = 200;
constexpr double pause = 0.1;

template <typename T>
T* first(Gtk::Widget& root) {
    if (auto* t = dynamic_cast<T*>(&root)) return t;
    for (auto* c = root.get_first_child(); c; c = c->get_next_sibling())
        if (auto* found = first<T>(*c)) return found;
    return nullptr;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

struct Stroke {
    double toPainted = -1;  // from the text reaching the field to the frame's after-paint
    double work = 0;        // the field's handlers plus the frame's own work (before- to after-paint)
};

using Clock = std::chrono::steady_clock;

double millisBetween(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// Types one character at the end of the field and times it until the window painted a frame;
// toPainted stays negative when no frame came.
Stroke keystroke(Gtk::Window& window, Gtk::Entry& entry, char c) {
    turnUntil([] { return false; }, pause);
    Stroke out;
    auto clock = window.get_frame_clock();
    if (!clock) return out;
    struct Marks {
        Clock::time_point before, after;
    } marks;
    auto mark = [](GdkFrameClock*, gpointer where) { *static_cast<Clock::time_point*>(where) = Clock::now(); };
    using Handler = void (*)(GdkFrameClock*, gpointer);
    gulong before = g_signal_connect(clock->gobj(), "before-paint", G_CALLBACK(static_cast<Handler>(mark)), &marks.before);
    gulong after = g_signal_connect(clock->gobj(), "after-paint", G_CALLBACK(static_cast<Handler>(mark)), &marks.after);
    const auto start = Clock::now();
    int at = entry.get_text_length();
    entry.insert_text(std::string(1, c), 1, at);
    entry.set_position(at);
    const auto handled = Clock::now();
    bool ok = turnUntil([&] { return marks.after > handled; }, 2);
    g_signal_handler_disconnect(clock->gobj(), before);
    g_signal_handler_disconnect(clock->gobj(), after);
    if (!ok) return out;
    out.toPainted = millisBetween(start, marks.after);
    out.work = millisBetween(start, handled) + millisBetween(marks.before, marks.after);
    return out;
}

}  // namespace

static void BM_KeystrokeInCardAgainstDetached(benchmark::State& state) {
    if (!gtk_init_check()) {
        state.SkipWithError("no display (run under scripts/with-display)");
        return;
    }
    Gtk::init_gtkmm_internals();
    Gtk::Settings::get_default()->property_gtk_enable_animations() = false;
    const std::string root = std::filesystem::temp_directory_path() / ("tarvish-card-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(root + "/project");
    ::setenv("TARVISH_DIR", (root + "/data").c_str(), 1);

    auto app = AppState::create(std::make_unique<CoreEngine>(std::string(TARVISH_SOURCE_DIR) + "/resources/tarvish-core.js"));
    app->services = AppState::Services::inert();
    app->boot();
    auto session = app->newSession(root + "/project");
    auto ui = app->ui(session->id);
    std::optional<BarItem> commit;
    for (const auto& p : app->engine().presetItems("git", {}))
        if (p.label == "Commit") commit = p;
    if (!commit) {
        state.SkipWithError("the core script has no Commit preset");
        return;
    }

    // The card, bound.
    Gtk::Window bound;
    bound.set_default_size(900, 400);
    auto* card = Gtk::make_managed<OverlayCard>(app->sessionContext(), ui);
    bound.set_child(*card);
    bound.present();
    SessionUI::ActionContext ctx{*commit, ""};
    ctx.toolId = "git";
    ui->setMode(SessionUI::Mode::forAction(std::move(ctx)));
    turnUntil([] { return false; }, 0.3);
    Gtk::Widget* field = card->element("input:message");
    Gtk::Entry* cardEntry = field ? first<Gtk::Entry>(*field) : nullptr;
    if (!cardEntry) {
        state.SkipWithError("the card shows no message field");
        return;
    }

    cardEntry->grab_focus();

    // The same field detached from the card: its handlers of "changed" (the binding into the
    // open action) blocked, so the keystroke only draws the field in the same card and window.
    const guint changed = g_signal_lookup("changed", GTK_TYPE_EDITABLE);
    // (Each handler found is blocked at once so that the search moves on to the next.)
    std::vector<gulong> binding;
    for (gulong id; (id = g_signal_handler_find(cardEntry->gobj(),
                                                static_cast<GSignalMatchType>(G_SIGNAL_MATCH_ID | G_SIGNAL_MATCH_UNBLOCKED),
                                                changed, 0, nullptr, nullptr, nullptr)) != 0;) {
        binding.push_back(id);
        g_signal_handler_block(cardEntry->gobj(), id);
    }
    auto detach = [&](bool off) {
        for (gulong id : binding) {
            if (off) g_signal_handler_block(cardEntry->gobj(), id);
            else g_signal_handler_unblock(cardEntry->gobj(), id);
        }
    };
    detach(false);
    auto message = [&] {
        const auto& open = ui->mode.get().action;
        if (!open) return std::string();
        auto found = open->values.find("message");
        return found != open->values.end() ? found->second : std::string();
    };

    std::vector<double> inCard, alone, inCardWork, aloneWork;
    int n = 0;
    for (auto _ : state) {
        const char c = static_cast<char>('a' + n++ % 26);
        Stroke a = keystroke(bound, *cardEntry, c);
        if (message() != cardEntry->get_text().raw()) {
            state.SkipWithError("a keystroke did not reach the open action");
            break;
        }
        detach(true);
        Stroke b = keystroke(bound, *cardEntry, c);
        detach(false);
        if (message() == cardEntry->get_text().raw()) {
            state.SkipWithError("the detached field still reached the open action");
            break;
        }
        if (a.toPainted < 0 || b.toPainted < 0) {
            state.SkipWithError("a keystroke painted no frame");
            break;
        }
        inCard.push_back(a.toPainted);
        alone.push_back(b.toPainted);
        inCardWork.push_back(a.work);
        aloneWork.push_back(b.work);
        state.SetIterationTime(a.toPainted / 1000);
    }
    if (!inCard.empty()) {
        state.counters["card_median_ms"] = median(inCard);
        state.counters["detached_median_ms"] = median(alone);
        state.counters["ratio"] = median(inCard) / std::max(median(alone), 1e-6);
        // The painted time waits for the next frame of a 60 Hz clock; the work alone says what
        // the card itself costs.
        state.counters["card_work_median_ms"] = median(inCardWork);
        state.counters["detached_work_median_ms"] = median(aloneWork);
        state.counters["work_ratio"] = median(inCardWork) / std::max(median(aloneWork), 1e-6);
    }
    bound.unset_child();
    bound.destroy();
    ui->setMode(SessionUI::Mode::idle());
    ui.reset();
    session.reset();
    app->shutdown();
    app.reset();
    MainQueue::runUntil([] { return false; }, 0.1);
    std::filesystem::remove_all(root);
}
BENCHMARK(BM_KeystrokeInCardAgainstDetached)->Iterations(keystrokes)->UseManualTime()->Unit(benchmark::kMillisecond);
