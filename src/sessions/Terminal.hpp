#pragma once
// Terminal is one tab's terminal without its drawing: the child process on its pty, the screen
// model that everything reads, and the one outgoing queue of bytes for the child (keys, pastes,
// VTE's query answers and the application's own typing all go through send()).
//
// Output is read on the main loop in bounded slices: at most readBudget bytes per frame
// interval, then the pty is left alone until the interval ends, so that a flood of output never
// keeps the window from drawing. Reads are gathered and handed on in pieces of up to 256 KiB,
// when a piece is full or the loop is idle. Each piece goes to the model first, then to `drawn`
// (the view feeds VTE), then to `output` (the session's raw-output listener).
//
// A view attaches through TerminalDisplay (a core interface the GTK view implements), which is
// how the model learns how far the user scrolled back and how the application gives the view
// the keyboard. Owned by Session through a shared_ptr; main thread only.
#include <sigc++/sigc++.h>
#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/TarvishError.hpp"
#include "sessions/Pty.hpp"
#include "sessions/TerminalModel.hpp"

namespace tarvish {

// What draws a Terminal. Implemented by TarvishTerminalView; absent in headless use.
class TerminalDisplay {
public:
    virtual ~TerminalDisplay() = default;
    // Lines the user scrolled back from the bottom (0 when following the output).
    virtual int scrolledBack() const = 0;
    // True when the view is in a window, so it can take the keyboard.
    virtual bool inWindow() const = 0;
    // Makes the view its window's keyboard focus.
    virtual void focus() = 0;
};

class Terminal : public std::enable_shared_from_this<Terminal> {
public:
    static constexpr size_t readBudget = 1024 * 1024;  // bytes per frame interval
    static constexpr int64_t frameMicroseconds = 16000;
    static constexpr int defaultRows = 30;
    static constexpr int defaultCols = 100;

    static std::shared_ptr<Terminal> create(int rows = defaultRows, int cols = defaultCols);
    ~Terminal();
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    // Starts the child. Called once; a second call is refused.
    Status start(const PtyCommand& command);
    bool started() const { return pty_ != nullptr; }
    pid_t pid() const { return pty_ ? pty_->pid() : 0; }

    // Queues bytes for the child, as typed. Dropped once the terminal has hung up.
    void send(std::string_view bytes);
    // The grid size the view shows; the model follows and the child gets SIGWINCH.
    void resize(int rows, int cols);
    // Ends the child (closing a tab): hangs up its terminal. No further output is read.
    void terminate();

    TerminalModel& model() { return model_; }
    const TerminalModel& model() const { return model_; }
    // The rows the user sees: the model's rows at the view's scroll position.
    std::vector<std::string> visibleRows() const;

    void setDisplay(TerminalDisplay* display) { display_ = display; }
    TerminalDisplay* display() const { return display_; }

    // Writes text into the view only, as if the child had written it (error lines).
    void showText(std::string_view text);

    sigc::signal<void(std::string_view)> drawn;   // every chunk, for the view to draw
    sigc::signal<void(std::string_view)> output;  // every chunk the child wrote, after the model
    sigc::signal<void(int waitStatus)> exited;    // the child ended (a wait status)
    sigc::signal<void()> outputEnded;             // no process holds the terminal any more
    sigc::signal<void(int rows, int cols)> resized;

    std::optional<int> waitStatus() const { return waitStatus_; }
    bool outputOpen() const { return readSource_ != 0 || paused_; }

private:
    Terminal(int rows, int cols);

    void watchReadable();
    // Reads what the budget allows; returns false when the pty source must go.
    bool readSome(size_t limit);
    void deliver(std::string_view chunk);
    void handOn();  // delivers what was read and not handed on yet
    void endOutput();
    // Stops reading and writing: the watches go and nothing waits to be written any more.
    void stopIo();
    void flush();
    void childExited(int status);

    TerminalModel model_;
    std::unique_ptr<Pty> pty_;
    TerminalDisplay* display_ = nullptr;
    std::string outgoing_;
    std::string pending_;          // read, not handed on yet
    unsigned handOnSource_ = 0;
    unsigned readSource_ = 0;
    unsigned writeSource_ = 0;
    unsigned resumeSource_ = 0;
    bool paused_ = false;
    bool closed_ = false;      // no more reading or writing
    bool terminated_ = false;  // terminate() was called
    int64_t windowStart_ = 0;
    size_t windowBytes_ = 0;
    std::optional<int> waitStatus_;
    int rows_, cols_;
};

}  // namespace tarvish
