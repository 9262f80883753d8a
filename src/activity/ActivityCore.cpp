#include "activity/ActivityCore.hpp"

#include <glib.h>
#include <jsc/jsc.h>

#include <condition_variable>
#include <deque>
#include <mutex>

#include "platform/Guarded.hpp"
#include "platform/Log.hpp"
#include "platform/Paths.hpp"
#include "platform/SafeFile.hpp"
#include "platform/Text.hpp"

namespace tarvish {

struct ActivityCore::Script {
    JSCContext* ctx = nullptr;
    JSCValue* api = nullptr;
    ~Script() {
        if (api) g_object_unref(api);
        if (ctx) g_object_unref(ctx);
    }
};

// The blocks in the order they were placed. Every placed block attaches one idle source, and
// every source runs the block at the front: the order is the queue's, whatever order the main
// context dispatches its sources in (a delayed block's timer that came due while a long block
// ran is dispatched before the idle sources placed ahead of it). Once stopping, nothing more runs.
struct ActivityCore::Queue {
    std::mutex lock;
    std::deque<std::function<void()>> blocks;
    bool stopping = false;

    void push(std::function<void()> fn) {
        std::lock_guard<std::mutex> hold(lock);
        blocks.push_back(std::move(fn));
    }
    std::optional<std::function<void()>> pop() {
        std::lock_guard<std::mutex> hold(lock);
        if (stopping || blocks.empty()) return std::nullopt;
        auto fn = std::move(blocks.front());
        blocks.pop_front();
        return fn;
    }
};

namespace {

constexpr std::size_t maxScriptBytes = 64u << 20;

using Queue = std::shared_ptr<ActivityCore::Queue>;

gboolean runFront(gpointer data) {
    if (auto fn = (*static_cast<Queue*>(data))->pop()) guarded("activity work", [&] { (*fn)(); });
    return G_SOURCE_REMOVE;
}

// A delayed block: placed at the back when its timer fires.
struct Delayed {
    Queue queue;
    GMainContext* context;
    std::function<void()> fn;
};

void freeQueue(gpointer data) { delete static_cast<Queue*>(data); }
void freeDelayed(gpointer data) { delete static_cast<Delayed*>(data); }

void place(const Queue& queue, GMainContext* context, std::function<void()> fn) {
    queue->push(std::move(fn));
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(source, runFront, new Queue(queue), freeQueue);
    g_source_attach(source, context);
    g_source_unref(source);
}

gboolean placeDelayed(gpointer data) {
    auto* delayed = static_cast<Delayed*>(data);
    place(delayed->queue, delayed->context, std::move(delayed->fn));
    return G_SOURCE_REMOVE;
}

// The host functions of this context: change reports go nowhere, path questions get no answer.
void hostChanged(gpointer) {}
JSCValue* hostResolvePath(const char*, const char*, gpointer) {
    return jsc_value_new_null(jsc_context_get_current());
}

}  // namespace

ActivityCore::ActivityCore(std::string scriptPath, Log log)
    : scriptPath_(scriptPath.empty() ? Paths::resources() + "/tarvish-core.js" : std::move(scriptPath)),
      log_(log ? std::move(log) : Log([](const std::string& line) { systemLog(line); })),
      queue_(std::make_shared<Queue>()) {
    CoreEngine::claimMainThread();  // before the activity thread makes its context
    context_ = g_main_context_new();
    loop_ = g_main_loop_new(context_, FALSE);
    std::mutex started;
    std::condition_variable ready;
    bool running = false;
    thread_ = std::thread([&, this] {
        g_main_context_push_thread_default(context_);
        {
            std::lock_guard<std::mutex> hold(started);
            threadId_ = std::this_thread::get_id();
            running = true;
        }
        ready.notify_one();
        g_main_loop_run(loop_);
        // The script's objects belong to this thread: they go here, before it ends.
        script_.reset();
        g_main_context_pop_thread_default(context_);
    });
    std::unique_lock<std::mutex> hold(started);
    ready.wait(hold, [&] { return running; });
}

ActivityCore::~ActivityCore() {
    {
        std::lock_guard<std::mutex> hold(queue_->lock);
        queue_->stopping = true;
    }
    g_main_loop_quit(loop_);
    // A quit placed while the loop has not started yet is seen when it starts (the queue runs
    // nothing more, so it goes through the context directly).
    g_main_context_invoke(
        context_, [](gpointer loop) { g_main_loop_quit(static_cast<GMainLoop*>(loop)); return G_SOURCE_REMOVE; },
        loop_);
    if (thread_.joinable()) thread_.join();
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
}

void ActivityCore::post(std::function<void()> fn) { place(queue_, context_, std::move(fn)); }

void ActivityCore::postAfter(double seconds, std::function<void()> fn) {
    const auto ms = static_cast<guint>(seconds > 0 ? seconds * 1000.0 + 0.5 : 0);
    GSource* source = g_timeout_source_new(ms);
    g_source_set_callback(source, placeDelayed, new Delayed{queue_, context_, std::move(fn)}, freeDelayed);
    g_source_attach(source, context_);
    g_source_unref(source);
}

void ActivityCore::flush() {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    post([&] {
        std::lock_guard<std::mutex> hold(m);
        done = true;
        cv.notify_one();
    });
    std::unique_lock<std::mutex> hold(m);
    cv.wait(hold, [&] { return done; });
}

bool ActivityCore::onThread() const { return std::this_thread::get_id() == threadId_; }

void ActivityCore::report(const std::string& text) { log_(errorPrefix + (text.empty() ? std::string("?") : text)); }

void ActivityCore::setUp() {
    script_ = std::make_unique<Script>();
    JSCContext* ctx = jsc_context_new();
    script_->ctx = ctx;
    jsc_context_push_exception_handler(
        ctx,
        [](JSCContext*, JSCException* exception, gpointer data) {
            auto* core = static_cast<ActivityCore*>(data);
            guarded("activity script exception",
                    [&] { core->report(exception ? Text::takeGString(jsc_exception_to_string(exception)) : ""); });
        },
        this, nullptr);

    CoreEngine::setHost(
        ctx, jsc_value_new_function(ctx, "changed", G_CALLBACK(hostChanged), nullptr, nullptr, G_TYPE_NONE, 0),
        jsc_value_new_function(ctx, "resolvePath", G_CALLBACK(hostResolvePath), nullptr, nullptr, JSC_TYPE_VALUE, 2,
                               G_TYPE_STRING, G_TYPE_STRING));

    // The script is ours but its file may be missing: that leaves the context without it.
    const std::string source = SafeFile::read(scriptPath_, maxScriptBytes, SafeFile::Links::follow).bytes;
    const std::string uri = "file://" + scriptPath_;
    JSCValue* result = jsc_context_evaluate_with_source_uri(ctx, source.c_str(), static_cast<gssize>(source.size()),
                                                            uri.c_str(), 1);
    if (result) g_object_unref(result);
    script_->api = jsc_context_get_value(ctx, "Tarvish");
}

bool ActivityCore::loaded() const { return script_ != nullptr; }

bool ActivityCore::hasScript() {
    if (!script_) setUp();
    return script_->api && jsc_value_is_object(script_->api);
}

std::optional<std::string> ActivityCore::call(std::string_view name, const std::vector<Arg>& args) {
    if (!script_) setUp();
    if (!script_->api) return std::nullopt;
    if (!jsc_value_is_object(script_->api)) {
        // What the engine would say calling a method of a value that is no object.
        report("TypeError: Tarvish is not an object (calling " + std::string(name) + ")");
        return std::nullopt;
    }
    return CoreEngine::invoke(script_->ctx, script_->api, name, args, true);
}

}  // namespace tarvish
