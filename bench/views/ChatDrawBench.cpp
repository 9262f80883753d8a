// The chat over the terminal, drawn on the display:
// - BM_ChatItemAddedToDrawnFrame: a 300-item chat shown live; one item is added and the time
//   runs until the frame clock has painted the frame that shows it. The same run also rebuilds
//   all 300 rows the same way (what a chat without rows kept by id would do). Targets: adding
//   one item under 16 ms at the median, and at most 0.2 of the rebuild's median.
// - BM_BubbleLayerDraw: the prompt highlights' draw over a captured Claude Code screen with 200
//   user messages of 2 KB known vs none (the glyph finder). Target: at most twice as long.
// Run under a display: scripts/with-display build/tarvish_ui_bench (make bench does).
#include <benchmark/benchmark.h>
#include <gtkmm.h>
#include <gtkmm/init.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "MainLoop.hpp"
#include "app/views/TerminalViews.hpp"
#include "chat/ChatModel.hpp"
#include "chat/PromptBlocks.hpp"
#include "chat/views/BubbleOverlay.hpp"
#include "chat/views/ChatOverlay.hpp"
#include "core/CoreEngine.hpp"
#include "platform/Paths.hpp"

using namespace tarvish;
using tarvish::bench::turnUntil;

namespace {

constexpr int chatItems = 300;
constexpr int rounds = 30;

ChatItem item(int n) {
    const std::string id = "i" + std::to_string(n);
    switch (n % 3) {
        case 0: return {id, ChatItem::You{"Please look at step " + std::to_string(n) + " and tell me what failed"}, std::nullopt};
        case 1:
            return {id, ChatItem::Claude{"Step " + std::to_string(n) + " failed because the **cache** was stale; run `make clean`.", false},
                    std::nullopt};
        default:
            return {id, ChatItem::Work{{{"t" + id, "Bash(make test)", "ok\nok\nFAIL one", n % 2 == 0}}}, std::nullopt};
    }
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

bool initDisplay(benchmark::State& state) {
    if (!gtk_init_check()) {
        state.SkipWithError("no display (run under scripts/with-display)");
        return false;
    }
    Gtk::init_gtkmm_internals();
    return true;
}

}  // namespace

static void BM_ChatItemAddedToDrawnFrame(benchmark::State& state) {
    if (!initDisplay(state)) return;
    CoreEngine engine(Paths::resources() + "/tarvish-core.js");
    std::vector<ChatItem> items;
    for (int n = 0; n < chatItems; ++n) items.push_back(item(n));
    ChatModel model(items, 600);
    model.rowHeight.set(17);
    Gtk::Window window;
    window.set_default_size(900, 700);
    ChatOverlay chat(model, std::weak_ptr<Session>(), &engine, {});
    window.set_child(chat);
    window.present();
    turnUntil([] { return false; }, 1.0);
    bool painted = false;
    GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(window.gobj()));
    const gulong afterPaint = g_signal_connect(clock, "after-paint", G_CALLBACK(+[](GdkFrameClock*, gpointer flag) {
                                                   *static_cast<bool*>(flag) = true;
                                               }),
                                               &painted);

    // Times one change from the call until the frame that follows it has been painted.
    auto timed = [&](const std::function<void()>& change) {
        turnUntil([] { return false; }, 0.05);
        painted = false;
        auto start = std::chrono::steady_clock::now();
        change();
        turnUntil([&] { return painted; }, 2);
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    };
    std::vector<double> added, rebuilt;
    int next = chatItems;
    for (auto _ : state) {
        const double ms = timed([&] {
            items.push_back(item(next++));
            model.items.set(items);
        });
        added.push_back(ms);
        state.SetIterationTime(ms / 1000);
        rebuilt.push_back(timed([&] { chat.rebuildAll(); }));
    }
    g_signal_handler_disconnect(clock, afterPaint);
    state.counters["added_median_ms"] = median(added);
    state.counters["rebuild_median_ms"] = median(rebuilt);
    state.counters["ratio"] = median(rebuilt) > 0 ? median(added) / median(rebuilt) : 0;
    window.unset_child();
}

static void BM_BubbleLayerDraw(benchmark::State& state) {
    if (!initDisplay(state)) return;
    Gtk::Window window;
    window.set_default_size(900, 700);
    auto view = makeTerminalView();
    window.set_child(*view);
    window.present();
    turnUntil([&] { return view->cellHeight() > 0; }, 5);
    // A screen of prompts and replies, as Claude Code draws them.
    std::string screen = "\x1b[2J\x1b[H";
    for (int r = 0; r < 30; ++r)
        screen += (r % 3 == 0 ? "\x1b[48;2;50;50;50m\xE2\x9D\xAF please run step " + std::to_string(r) + "\x1b[0m\r\n"
                              : "\xE2\x97\x8F Done with step " + std::to_string(r) + "\r\n");
    view->terminal()->showText(screen);
    std::vector<std::string> texts;
    for (int n = 0; n < 200; ++n) texts.push_back("message " + std::to_string(n) + " " + std::string(2048, 'x'));
    auto many = std::make_shared<const std::vector<std::string>>(PromptBlocks::normalise(texts));
    auto& layer = *static_cast<BubbleOverlay*>(view->bubbleLayer());
    const bool withMessages = state.range(0) != 0;
    view->userMessages = [&]() -> std::shared_ptr<const std::vector<std::string>> { return withMessages ? many : nullptr; };
    for (auto _ : state) {
        GtkSnapshot* snapshot = gtk_snapshot_new();
        benchmark::DoNotOptimize(layer.paint(snapshot, 900));
        if (GskRenderNode* node = gtk_snapshot_free_to_node(snapshot)) gsk_render_node_unref(node);
    }
    state.SetLabel(withMessages ? "200 messages of 2 KB" : "no messages");
    window.unset_child();
    view.reset();
}

BENCHMARK(BM_ChatItemAddedToDrawnFrame)->Iterations(rounds)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BubbleLayerDraw)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
