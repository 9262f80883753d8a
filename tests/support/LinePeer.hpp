#pragma once
// A peer program driven by JSON lines: the test writes commands to its stdin and reads its
// events from stdout as they come, on the GLib main context (so servers in the test process keep
// running while the test waits). The process is killed when the peer is destroyed.
#include <gio/gio.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/JSONValue.hpp"
#include "platform/MainQueue.hpp"

namespace tarvish::test {

class LinePeer {
public:
    explicit LinePeer(const std::vector<std::string>& argv) {
        std::vector<const char*> args;
        for (const auto& a : argv) args.push_back(a.c_str());
        args.push_back(nullptr);
        GError* error = nullptr;
        process_ = g_subprocess_newv(args.data(),
                                     GSubprocessFlags(G_SUBPROCESS_FLAGS_STDIN_PIPE | G_SUBPROCESS_FLAGS_STDOUT_PIPE),
                                     &error);
        if (!process_) {
            failure_ = error ? error->message : "no process";
            g_clear_error(&error);
            return;
        }
        out_ = g_data_input_stream_new(g_subprocess_get_stdout_pipe(process_));
        cancel_ = g_cancellable_new();
        readNext();
    }
    ~LinePeer() {
        if (cancel_) g_cancellable_cancel(cancel_);
        if (process_) {
            g_subprocess_force_exit(process_);
            g_subprocess_wait(process_, nullptr, nullptr);
        }
        MainQueue::drain();
        if (out_) g_object_unref(out_);
        if (cancel_) g_object_unref(cancel_);
        if (process_) g_object_unref(process_);
    }
    LinePeer(const LinePeer&) = delete;
    LinePeer& operator=(const LinePeer&) = delete;

    bool started() const { return process_ != nullptr; }
    const std::string& failure() const { return failure_; }

    void say(const JSONValue& command) {
        std::string line = command.json() + "\n";
        GOutputStream* in = g_subprocess_get_stdin_pipe(process_);
        g_output_stream_write_all(in, line.data(), line.size(), nullptr, nullptr, nullptr);
        g_output_stream_flush(in, nullptr, nullptr);
    }

    const std::vector<JSONValue>& events() const { return events_; }
    bool ended() const { return ended_; }

    // The first event from `from` on for which pred holds, waiting up to `seconds` (generous: a
    // peer started on a busy machine can take many seconds to say anything).
    std::optional<JSONValue> waitFor(const std::function<bool(const JSONValue&)>& pred, double seconds = 60,
                                     size_t from = 0) {
        std::optional<JSONValue> found;
        MainQueue::runUntil(
            [&] {
                for (size_t i = from; i < events_.size(); ++i)
                    if (pred(events_[i])) {
                        found = events_[i];
                        return true;
                    }
                return ended_;
            },
            seconds);
        if (!found)
            for (size_t i = from; i < events_.size(); ++i)
                if (pred(events_[i])) return events_[i];
        return found;
    }
    // The first event of a kind ("ev"), with an optional message kind ("msg"."t").
    std::optional<JSONValue> waitEvent(const std::string& ev, const std::string& t = "", double seconds = 60,
                                       size_t from = 0) {
        return waitFor(
            [&](const JSONValue& e) {
                if (e.stringOr("ev") != ev) return false;
                if (t.empty()) return true;
                auto msg = e["msg"];
                return msg && msg->stringOr("t") == t;
            },
            seconds, from);
    }

private:
    void readNext() {
        g_data_input_stream_read_line_async(out_, G_PRIORITY_DEFAULT, cancel_, &LinePeer::lineRead, this);
    }
    static void lineRead(GObject* source, GAsyncResult* result, gpointer data) {
        GError* error = nullptr;
        gsize length = 0;
        char* line = g_data_input_stream_read_line_finish(G_DATA_INPUT_STREAM(source), result, &length, &error);
        if (error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
            g_error_free(error);
            return;  // the peer is being destroyed
        }
        auto* self = static_cast<LinePeer*>(data);
        g_clear_error(&error);
        if (!line) {
            self->ended_ = true;
            return;
        }
        if (auto event = JSONValue::parse(std::string(line, length))) self->events_.push_back(*event);
        g_free(line);
        self->readNext();
    }

    GSubprocess* process_ = nullptr;
    GDataInputStream* out_ = nullptr;
    GCancellable* cancel_ = nullptr;
    std::vector<JSONValue> events_;
    bool ended_ = false;
    std::string failure_;
};

}  // namespace tarvish::test
