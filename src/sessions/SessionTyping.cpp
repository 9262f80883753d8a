// Typing into Claude Code: pasting, the unsent draft set aside and put back around a step, the
// queued messages on screen and taking one back. Works by keys and screen reading only.
#include <algorithm>

#include "transcript/ChatLog.hpp"
#include "platform/MainQueue.hpp"
#include "platform/Text.hpp"
#include "platform/Trace.hpp"
#include "sessions/InputDraft.hpp"
#include "sessions/Session.hpp"
#include "sessions/SessionContext.hpp"
#include "sessions/SessionTable.hpp"
#include "sessions/SessionUI.hpp"
#include "sessions/TypingTarget.hpp"

namespace tarvish {

namespace {

constexpr const char* submitKey = "\r";
constexpr const char* upKey = "\x1b[A";

// Delays of the typing sequences, in seconds.
constexpr double stepDelay = 0.08;        // from the erase to the caller's step
constexpr double putBackAfter = 0.5;      // added to the step's own duration
constexpr double shellModeDelay = 0.15;   // from the lone "!" to the rest of a shell-mode draft
constexpr double upArrowDelay = 0.12;     // from the erase to the Up arrow
constexpr double boxFilledDelay = 0.45;   // from the Up arrow to reading the box
constexpr double requeueStart = 0.15;
constexpr double requeueSpacing = 0.35;
constexpr double requeueSubmit = 0.08;
constexpr double requeueDraftExtra = 0.2;
constexpr double messageTyping = 0.4;       // how long a submitted message's typing takes
constexpr double shellCommandTyping = 0.3;  // how long a shell-mode command's typing takes
constexpr double shellModeSwitch = 0.15;    // from the "!" to the command
constexpr double shellCommandSubmit = 0.1;  // from the command to its Enter

bool isBlankCell(const TerminalCell& c) { return c.text.empty() || c.text == " " || c.text == "\u00a0"; }

}  // namespace

bool Session::canType() const {
    if (exited.get()) return false;
    const std::weak_ptr<SessionContext> none;
    const bool hasContext = context.owner_before(none) || none.owner_before(context);
    if (!hasContext) return true;  // a session made without an application (tests, pictures)
    auto ctx = context.lock();
    return ctx && ctx->table.session(id).get() == this;
}

void Session::later(double seconds, std::function<void(Session&)> fn) {
    std::weak_ptr<Session> weak = weak_from_this();
    MainQueue::afterDetached(seconds, [weak, fn = std::move(fn)] {
        auto s = weak.lock();
        if (s && s->canType()) fn(*s);
    });
}

TypingTarget& Session::typingTarget() {
    if (!detached) return *terminal;
    if (!outsideTyping_ || outsideTyping_->target() != detached) {
        std::weak_ptr<SessionContext> weakContext = context;
        const std::string sessionId = id;
        outsideTyping_ = std::make_unique<OutsideTyping>(detached, [weakContext, sessionId](const std::string& why) {
            auto ctx = weakContext.lock();
            if (auto bar = ctx ? ctx->table.ui(sessionId) : nullptr) bar->toast(why, true);
        });
    }
    return *outsideTyping_;
}

void Session::typeKeys(const std::string& keys) {
    if (canType()) typingTarget().typeKeys(keys);
}

void Session::paste(const std::string& text) {
    if (canType()) typingTarget().typeText(text);
}

void Session::submitText(const std::string& text) {
    paste(text);
    later(submitDelay, [](Session& s) { s.typeKeys(submitKey); });
}

void Session::submitAsMessage(const std::string& text) {
    std::weak_ptr<Session> weak = weak_from_this();
    submitAside(messageTyping, [weak, text] {
        if (auto s = weak.lock()) s->submitText(text);
    });
}

void Session::typeShellCommand(const std::string& command) {
    std::weak_ptr<Session> weak = weak_from_this();
    submitAside(shellCommandTyping, [weak, command] {
        auto s = weak.lock();
        if (!s) return;
        s->typeKeys("!");
        s->later(shellModeSwitch, [command](Session& s2) {
            s2.paste(command);
            s2.later(shellCommandSubmit, [](Session& s3) { s3.typeKeys(submitKey); });
        });
    });
}

std::vector<std::string> Session::screenRows() const {
    if (const TerminalModel* model = terminal->screen()) return model->visibleRows(0);
    return terminal->visibleRows();
}

Session::Draft Session::inputDraft() const {
    if (detached) return {};
    const TerminalModel* model = terminal->screen();
    if (!model) return {};
    std::vector<InputDraft::Row> cells(static_cast<size_t>(model->rows()));
    for (int r = 0; r < model->rows(); ++r) {
        auto& row = cells[static_cast<size_t>(r)];
        row.reserve(static_cast<size_t>(model->cols()));
        for (int c = 0; c < model->cols(); ++c) {
            TerminalCell cell = model->cell(r, c);
            InputDraft::Cell out;
            out.ch = cell.width == 0 ? std::string() : cell.text.empty() ? std::string(" ") : cell.text;
            out.dim = cell.dim;
            out.inverse = cell.reverse;
            row.push_back(std::move(out));
        }
    }
    Draft draft;
    draft.text = InputDraft::read(cells, model->cols());
    if (draft.text.empty()) return {};
    const int lines = static_cast<int>(std::count(draft.text.begin(), draft.text.end(), '\n')) + 1;
    const int perRow = std::max(1, model->cols() - 4);
    draft.rows = lines + static_cast<int>(Text::count(draft.text)) / perRow;
    return draft;
}

void Session::submitAside(double after, std::function<void()> step) {
    const Draft d = inputDraft();
    if (d.text.empty()) {
        if (step) step();
        return;
    }
    trace("draft set aside (" + std::to_string(Text::count(d.text)) + " characters) for a button's text");
    typeKeys(InputDraft::eraseKeys(d.rows));
    later(stepDelay, [step = std::move(step), after, text = d.text](Session& s) {
        if (step) step();
        s.later(after + putBackAfter, [text](Session& s2) { s2.putBack(text); });
    });
}

void Session::putBack(const std::string& text) {
    if (text.empty()) return;
    if (text[0] != '!') {
        paste(text);
        return;
    }
    // "!" first puts Claude Code's box in shell mode; the rest follows once it has switched.
    typeKeys("!");
    later(shellModeDelay, [rest = text.substr(1)](Session& s) { s.paste(rest); });
}

std::vector<std::string> Session::queuedMessages() const {
    const std::vector<std::string> rows = screenRows();
    std::vector<bool> look(rows.size(), false);
    if (const TerminalModel* model = terminal->screen()) {
        for (int r = 0; r < model->rows() && static_cast<size_t>(r) < rows.size(); ++r) {
            int c = 0;
            while (c < model->cols() && isBlankCell(model->cell(r, c))) ++c;
            if (c + 2 >= model->cols() || model->cell(r, c).text != "\u276F") continue;
            // Claude Code draws a queued message all in one grey; a sent one has its text in
            // another colour than its glyph.
            look[static_cast<size_t>(r)] = model->cell(r, c).foreground == model->cell(r, c + 2).foreground;
        }
    }
    return ChatLog::queuedOnScreen(rows, look);
}

void Session::unqueue(const std::string& text) {
    if (detached) return;
    const std::vector<std::string> q = queuedMessages();
    auto found = std::find(q.begin(), q.end(), text);
    if (found == q.end()) return;
    std::vector<std::string> rest = q;
    rest.erase(rest.begin() + (found - q.begin()));

    const Draft d = inputDraft();
    if (!d.text.empty()) typeKeys(InputDraft::eraseKeys(d.rows));
    trace("unqueue: taking 1 of " + std::to_string(q.size()) + " queued messages back");

    const int queued = static_cast<int>(q.size());
    later(upArrowDelay, [=](Session& s) {
        // Up brings Claude Code's queued messages into its input box.
        s.typeKeys(upKey);
        s.later(boxFilledDelay, [=](Session& s2) {
            const Draft d2 = s2.inputDraft();
            s2.typeKeys(InputDraft::eraseKeys(std::max(d2.rows, 2 * queued)));
            if (d2.text.find(text) == std::string::npos) {
                trace("unqueue: Claude had already taken it");
                s2.later(shellModeDelay, [draft = d.text](Session& s3) { s3.putBack(draft); });
                return;
            }
            for (size_t k = 0; k < rest.size(); ++k) {
                const double at = requeueStart + requeueSpacing * static_cast<double>(k);
                s2.later(at, [message = rest[k]](Session& s3) { s3.paste(message); });
                s2.later(at + requeueSubmit, [](Session& s3) { s3.typeKeys(submitKey); });
            }
            const double back = requeueStart + requeueSpacing * static_cast<double>(rest.size()) + requeueDraftExtra;
            s2.later(back, [draft = d.text](Session& s3) { s3.putBack(draft); });
        });
    });
}

}  // namespace tarvish
