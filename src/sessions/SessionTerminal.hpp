#pragma once
// SessionTerminal is a session's terminal as the headless code sees it: start the shell on a
// pseudo-terminal, type into it, end it, read its visible rows. The GTK terminal view
// (TarvishTerminalView in sessions/views/) implements it; HeadlessTerminal stands in where no
// display exists (tests, pictures). It is the tab's TypingTarget (typing as typed input and
// bracketed pastes, TypingTarget.cpp). Owned by its Session for the session's whole life.
// Main thread.
#include <sys/types.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/TarvishError.hpp"
#include "sessions/SessionEnvironment.hpp"
#include "sessions/TerminalModel.hpp"
#include "sessions/TypingTarget.hpp"

namespace tarvish {

class Session;

// A file chooser to open over the terminal's window.
struct FileChoice {
    std::string button;   // the confirm button's label
    std::string message;  // shown at the top of the chooser
    std::string folder;   // where it starts
    bool multiple = true;
    bool filesOnly = true;  // no folders
    bool operator==(const FileChoice&) const = default;
};

class SessionTerminal : public TypingTarget {
public:
    ~SessionTerminal() override = default;

    // ----- As the tab's typing target (reached through Session::typeKeys and paste) -----------
    void typeKeys(const std::string& keys) override;
    // One paste (TypedText::pasteBytes): bracketed when the program asked for it.
    void typeText(const std::string& text) override;
    bool keepsLineBreaks() const override { return bracketedPaste(); }
    void takeFocus() override;

    // Starts the child process (the shell of `launch`) working in `cwd`.
    virtual Status spawn(const ShellLaunch& launch, const std::string& cwd) = 0;
    // Ends the child process, if one runs. Called when an own tab closes.
    virtual void terminateChild() = 0;
    // Types text into the shell as if the user typed it.
    virtual void send(std::string_view text) = 0;
    // The shell asked for bracketed paste (ESC [?2004h).
    virtual bool bracketedPaste() const = 0;
    // The text of each visible row, top to bottom.
    virtual std::vector<std::string> visibleRows() const = 0;
    // The process id of the tab's shell; 0 or less when none runs.
    virtual pid_t shellPid() const { return 0; }
    // The screen model behind the rows: cells with their colours and attributes, read at the
    // live screen whatever the user scrolled back to. None for a terminal without one.
    virtual const TerminalModel* screen() const { return nullptr; }
    // The height of one row in points, for what is drawn over the terminal; 0 until the view
    // has been laid out, and always 0 without a display.
    virtual int cellHeight() const { return 0; }
    // Adds or removes the chat-bubble overlay according to the bubbles setting.
    virtual void refreshBubbles() = 0;
    // The selection the select-and-ask overlay holds locked on the terminal: its text as it
    // leaves the terminal (cleaned of the terminal's wrapping and margins) and its label. None
    // while nothing is locked, and for a terminal without the overlay.
    struct LockedSelection {
        std::string text, label;
        bool operator==(const LockedSelection&) const = default;
    };
    virtual std::optional<LockedSelection> lockedSelection() const { return std::nullopt; }
    // Whether the view sits in a window, and giving it the keyboard focus.
    virtual bool inWindow() const = 0;
    virtual void focus() = 0;
    // Opens a file chooser attached to the view's window; done gets the chosen paths in the
    // chooser's order, once, only when the user confirms. A view that offers none never calls it.
    virtual void chooseFiles(const FileChoice& choice, std::function<void(std::vector<std::string>)> done) {
        (void)choice;
        (void)done;
    }

    // Reports of the terminal, set by the session (Session::configureTerminal). Each may be
    // called on the main thread only.
    std::function<void(std::string_view bytes)> onOutput;
    std::function<void(const std::string& title)> onTitle;
    std::function<void(const std::optional<std::string>& folderUrl)> onFolder;
    std::function<void(int exitCode)> onExited;
    std::function<void()> onFocus;
    // The user's message texts of the session, normalised (PromptBlocks::normalise), for the
    // highlights of the user's prompts; none or empty: the highlights look for the prompt glyph.
    std::function<std::shared_ptr<const std::vector<std::string>>()> userMessages;
    // For the select-and-ask layer: the session (none once it is gone), and whether a point
    // y points from the view's top lies where nothing may be selected (under the chat).
    std::function<std::shared_ptr<Session>()> hoverSession;
    std::function<bool(double y)> hoverBlocked;
};

// A terminal without a display: records what it was asked to do. The default for sessions
// until the application sets Session::makeTerminal, and what tests drive.
class HeadlessTerminal : public SessionTerminal {
public:
    Status spawn(const ShellLaunch& launch, const std::string& cwd) override;
    void terminateChild() override { running = false; ++terminations; }
    void send(std::string_view text) override { sent.append(text); }
    bool bracketedPaste() const override { return model ? model->bracketedPaste() : bracketed; }
    std::vector<std::string> visibleRows() const override { return model ? model->visibleRows() : rows; }
    const TerminalModel* screen() const override { return model.get(); }
    void refreshBubbles() override { ++bubbleRefreshes; }
    std::optional<LockedSelection> lockedSelection() const override { return locked; }
    bool inWindow() const override { return windowed; }
    void focus() override { ++focuses; }
    pid_t shellPid() const override { return pid; }
    void chooseFiles(const FileChoice& choice, std::function<void(std::vector<std::string>)> done) override {
        chooser = choice;
        chosen = std::move(done);
    }

    std::optional<ShellLaunch> launched;
    std::string launchedIn;
    bool running = false;
    pid_t pid = 0;  // the shell process it stands for
    int terminations = 0;
    std::string sent;
    bool bracketed = false;
    std::vector<std::string> rows;
    // A screen that tests write into (for example a captured Claude Code screen); when set, it
    // gives the rows, the cells and the bracketed-paste mode instead of the fields above.
    std::unique_ptr<TerminalModel> model;
    int bubbleRefreshes = 0;
    std::optional<LockedSelection> locked;  // what lockedSelection() gives
    bool windowed = false;
    int focuses = 0;
    std::optional<FileChoice> chooser;  // the last chooser asked for
    std::function<void(std::vector<std::string>)> chosen;  // its answer, for the test to give
};

}  // namespace tarvish
