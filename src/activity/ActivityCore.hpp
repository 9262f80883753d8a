#pragma once
// ActivityCore is the activity monitor's private copy of the core script: its own JavaScriptCore
// context on a thread of its own, which runs its own GLib main context. A JavaScriptCore context
// belongs to the thread that made it, and the monitor's work (reading logs, the process table,
// asking the script) must never hold up the main thread or the bars' context. What the script
// keeps between calls for the monitor (what the fed logs said, which entries were stopped) lives
// in this copy only; here `__tarvishHost.changed` does nothing and `resolvePath` answers nothing.
//
// Work runs in the order it was placed, one block at a time: the thread is the lock. post()
// places a block at once; postAfter() places it when its delay has passed, so it runs after
// everything placed before then, however long the blocks ahead of it take. The script is loaded (a JavaScriptCore context made and the script
// run) by the first hasScript() or call(), so that a monitor with nothing to watch holds no
// second engine; every block finds the script as if it had been loaded at creation. call() is
// for blocks on this thread only.
// Destroying the core stops the thread after the block that runs, dropping work not yet run.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/CoreEngine.hpp"

typedef struct _GMainContext GMainContext;
typedef struct _GMainLoop GMainLoop;

namespace tarvish {

class ActivityCore {
public:
    using Arg = CoreEngine::Arg;
    using Log = std::function<void(const std::string& line)>;

    // Loads the script at scriptPath (the shipped tarvish-core.js by default). Script errors are
    // written to `log` (the system log by default), one line each, on the activity thread.
    explicit ActivityCore(std::string scriptPath = {}, Log log = {});
    ~ActivityCore();
    ActivityCore(const ActivityCore&) = delete;
    ActivityCore& operator=(const ActivityCore&) = delete;

    // Any thread: runs fn on the activity thread, after everything placed before it.
    void post(std::function<void()> fn);
    // Any thread: runs fn on the activity thread once the delay has passed.
    void postAfter(double seconds, std::function<void()> fn);
    // Any thread but the activity thread: waits until everything posted so far has run.
    void flush();
    bool onThread() const;

    // ----- On the activity thread only -----

    // The script defined its global object (a missing or broken script leaves none).
    bool hasScript();
    // Whether the script has been loaded yet (by hasScript() or call()).
    bool loaded() const;
    // Calls the script's function of that name; its answer as text, none when there is no
    // script object or the function gave no value (after an exception, for example).
    std::optional<std::string> call(std::string_view name, const std::vector<Arg>& args);

    // The prefix of every script error line.
    static constexpr const char* errorPrefix = "Tarvish activity JS error: ";

    // The placed blocks (the sources that run them hold it too); defined in ActivityCore.cpp.
    struct Queue;

private:
    void setUp();
    void report(const std::string& text);

    std::string scriptPath_;
    Log log_;
    GMainContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;
    std::thread thread_;
    std::thread::id threadId_;
    // The placed blocks, in order; shared with the sources that run them.
    std::shared_ptr<Queue> queue_;
    // The script's objects, made and used on the activity thread only.
    struct Script;
    std::unique_ptr<Script> script_;
};

}  // namespace tarvish
