#pragma once
// Terminal is one tab's terminal without its drawing: the child process on its pty, the screen
// model that everything reads, and the one outgoing queue of bytes for the child (keys, pastes,
// VTE's query answers and the application's own typing all go through send()).
//
// While the child runs, a PtyReader thread reads the pty (up to readAhead bytes ahead), and the
// main loop takes its output in bounded slices: at most readBudget bytes per frame interval,
// then it waits until the interval ends, so that a flood of output never keeps the window from
// drawing. Output is handed on in pieces of up to 256 KiB. Each piece goes to the model first,
// then to `drawn` (the view feeds VTE), then to `output` (the session's raw-output listener).
// Once the child has exited, what it left in the pty is read at once and the main loop reads
// the pty itself from then on (a process the child left behind may still write).
//
// A view attaches through TerminalDisplay (a core interface the GTK view implements), which is
// how the model learns how far the user scrolled back and how the application gives the view
// the keyboard. With a display attached, reading also keeps pace with the drawing: VTE takes in
// all it was fed in one go when its turn comes, so a flood read faster than VTE parses it would
// pile up and stop the window for as long as VTE needs to catch up. At most drawAhead bytes are
// read beyond what the display reported taken in (displayCaughtUp); then the pty waits, and the
// child with it, as it would for a terminal that reads its own pty.
// Owned by Session through a shared_ptr; main thread only.
#include <sigc++/sigc++.h>
#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/TarvishError.hpp"
#include "sessions/Pty.hpp"
#include "sessions/PtyReader.hpp"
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
    // Read from the pty ahead of the main thread while the child runs (PtyReader).
    static constexpr size_t readAhead = 2 * 1024 * 1024;
    static constexpr int64_t frameMicroseconds = 16000;
    // Reading ahead of the display: at most drawAhead() bytes beyond what it took in, then the
    // output waits for the display, or for its patience (100 ms) when it never says (output
    // that changed nothing on screen). drawAhead follows the cost of the display's catching up,
    // so that one turn of it takes about displayTurnMicroseconds of the main thread.
    static constexpr size_t minDrawAhead = 64 * 1024, maxDrawAhead = 8 * 1024 * 1024;
    static constexpr int64_t displayTurnMicroseconds = 80000;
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

    void setDisplay(TerminalDisplay* display);
    TerminalDisplay* display() const { return display_; }
    // The display took in everything it was handed so far: reading goes on if it waited.
    void displayCaughtUp();
    size_t drawAhead() const { return drawAhead_; }
    void setDisplayPatience(unsigned milliseconds) { displayPatienceMs_ = milliseconds; }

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
    // Delivers what the reading thread has, up to limit; false once the output ended.
    bool takeSome(size_t limit);
    // Stops the reading thread and takes what it read; the main loop reads the pty from then on.
    void stopReader();
    void deliver(std::string_view chunk);
    void handOn();  // delivers what was read and not handed on yet
    void endOutput();
    // Leaves the pty alone for waitMs, or until the display catches up when forDisplay.
    void pauseReading(unsigned waitMs, bool forDisplay);
    void resumeReading();
    // Stops reading and writing: the watches go and nothing waits to be written any more.
    void stopIo();
    void flush();
    void childExited(int status);

    TerminalModel model_;
    std::unique_ptr<Pty> pty_;
    std::unique_ptr<PtyReader> reader_;  // while the child runs; after pty_, so it goes first
    TerminalDisplay* display_ = nullptr;
    std::string outgoing_;
    std::string pending_;          // read, not handed on yet
    unsigned handOnSource_ = 0;
    unsigned readSource_ = 0;
    unsigned writeSource_ = 0;
    unsigned resumeSource_ = 0;
    bool paused_ = false;
    bool waitingForDisplay_ = false;
    size_t undrawn_ = 0;       // read since the display last caught up
    size_t drawAhead_ = 1024 * 1024;
    int64_t cpuAtPause_ = 0;   // the main thread's CPU time when reading began to wait
    unsigned displayPatienceMs_ = 100;
    bool closed_ = false;      // no more reading or writing
    bool terminated_ = false;  // terminate() was called
    int64_t windowStart_ = 0;
    size_t windowBytes_ = 0;
    std::optional<int> waitStatus_;
    int rows_, cols_;
};

}  // namespace tarvish
