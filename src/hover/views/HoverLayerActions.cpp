// What the select overlay's controls do: the bar's actions on the locked selection, the answer
// card's chips, asking a guest, and the sharing popover (Copy, Save as file…, Email…) that
// stands in for a desktop sharing picker.
#include <gdkmm/seat.h>
#include <glibmm/main.h>
#include <gtkmm/box.h>
#include <gtkmm/dialog.h>
#include <gtkmm/button.h>
#include <gtkmm/filechoosernative.h>
#include <gtkmm/popover.h>
#include <gtkmm/window.h>

#include "transcript/ChatLogCache.hpp"
#include "core/AppEngine.hpp"
#include "core/CoreEngine.hpp"
#include "guests/Guest.hpp"
#include "hover/Grab.hpp"
#include "hover/HoverScript.hpp"
#include "hover/views/HoverLayer.hpp"
#include "platform/AtomicFile.hpp"
#include "platform/Clipboard.hpp"
#include "platform/Desktop.hpp"
#include "platform/Guarded.hpp"
#include "platform/Log.hpp"
#include "room/Asker.hpp"
#include "room/ShareStore.hpp"
#include "sessions/Session.hpp"
#include "sessions/SessionUI.hpp"
#include "sessions/views/TarvishTerminalView.hpp"

namespace tarvish {

namespace {

// Copy, Save as file… and Email… for a text, in a popover pointing at `at` (parent coordinates).
// A copy that fails is told to `failed`, else written to the log.
void sharePopover(Gtk::Widget& parent, const std::string& text, const Gdk::Rectangle& at,
                  std::function<void(const std::string&)> failed = {}) {
    // The popover outlives this call, so the handlers below capture the text by value and never by
    // reference.
    auto* popover = Gtk::make_managed<Gtk::Popover>();
    popover->add_css_class("hover-share");
    // Attached by hand with set_parent, so the popover has to be unparented by hand as well, which
    // the closed handler at the end does. The rectangle it points to is read in this parent's
    // coordinates.
    popover->set_parent(parent);
    popover->set_pointing_to(at);
    popover->set_position(Gtk::PositionType::TOP);
    popover->set_has_arrow(false);
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 2);
    // Adds a button that first closes the popover and then runs its action, so a dialog or mail
    // window does not open underneath it.
    auto entry = [box, popover](const char* label, std::function<void()> fn) {
        auto* b = Gtk::make_managed<Gtk::Button>(label);
        b->set_has_frame(false);
        b->signal_clicked().connect([popover, fn = std::move(fn)] {
            popover->popdown();
            fn();
        });
        box->append(*b);
    };
    entry("Copy", [text, failed] {
        if (auto put = Clipboard::setText(text); !put) {
            if (failed) failed(put.error().message);
            else systemLog("copy: " + put.error().message);
        }
    });
    // Null when the root is not a Gtk::Window; the file dialog then opens without a parent window.
    Gtk::Window* window = dynamic_cast<Gtk::Window*>(parent.get_root());
    entry("Save as file\u2026", [text, window] {
        auto chooser = Gtk::FileChooserNative::create("Save as file", Gtk::FileChooser::Action::SAVE, "Save", "Cancel");
        if (window) chooser->set_transient_for(*window);
        chooser->set_modal(true);
        chooser->set_current_name("selection.txt");
        // show() returns at once, and a native chooser is not kept alive by any window. The
        // response handler therefore holds the reference, through a shared holder that it can
        // empty later.
        auto keep = std::make_shared<Glib::RefPtr<Gtk::FileChooserNative>>(chooser);
        chooser->signal_response().connect([keep, text](int response) {
            // Moving the reference out breaks the cycle of chooser, handler and chooser, while the
            // local keeps the dialog alive until the handler returns. A second response would find
            // null and stop.
            auto native = std::move(*keep);
            if (!native || response != Gtk::ResponseType::ACCEPT) return;
            auto file = native->get_file();
            if (!file) return;
            const std::string path = file->get_path();
            // A chosen location without a local path gives an empty string, and nothing is
            // written.
            if (path.empty()) return;
            auto written = AtomicFile::write(path, text, 0644);
            if (!written) systemLog("save selection: " + written.error().message);
        });
        chooser->show();
    });
    entry("Email\u2026", [text] {
        // With no extra characters allowed and UTF-8 escaping on, "a & b" becomes "a%20%26%20b",
        // so an ampersand in the text cannot end the body field. The returned buffer belongs to
        // this code and is freed after the address has been built from it.
        char* body = g_uri_escape_string(text.c_str(), nullptr, false);
        Desktop::openUri(std::string("mailto:?body=") + (body ? body : ""), [](Status) {});
        g_free(body);
    });
    popover->set_child(*box);
    popover->signal_closed().connect([popover] {
        // Unparenting waits for the idle loop because closed can arrive while a button's click
        // handler is still running. Dropping the popover at once could destroy that button, and
        // the action stored in it, before the action has run.
        Glib::signal_idle().connect_once([popover] { popover->unparent(); });
    });
    popover->popup();
}

}  // namespace

// Without a session or a bar controller the message is silently dropped.
void HoverLayer::toast(const std::string& text, bool error) {
    if (auto ui = uiOf(session().get())) ui->toast(text, error, false);
}

void HoverLayer::copy(const std::string& text, const char* done) {
    if (auto put = Clipboard::setText(text); !put) toast(put.error().message, true);
    else toast(done);
}

// Leaves the focus alone when there is no session, when it is detached, or when the terminal is
// not in a window.
void HoverLayer::focusTerminal() {
    auto s = session();
    if (!s || s->detached) return;
    if (term_.inWindow()) term_.focus();
}

void HoverLayer::showSharePopover(const std::string& text, const Gdk::Rectangle& at) {
    // The failure callback runs on a later click, so it checks this token before touching the
    // layer.
    std::weak_ptr<bool> alive = alive_;
    sharePopover(*this, text, at, [this, alive](const std::string& why) {
        if (alive.lock()) toast(why, true);
    });
}

// Runs one bar action on the locked selection. A case that ends in break goes on to the shared
// ending, which unlocks and refocuses the terminal; a case that returns has settled lock and focus
// itself.
void HoverLayer::perform(const HoverAction& action) {
    if (!state_->locked()) return;
    // A copy, because some cases unlock the state while the selection is still needed.
    const HoverSel s = *state_->locked();
    auto session = this->session();
    CoreEngine& engine = appEngine();
    // Called on demand, so the core script cleans the text just for the cases that use it; copyRaw
    // takes the text untouched.
    auto cleaned = [&] { return HoverScript::clean(engine, s); };
    using Kind = HoverAction::Kind;
    switch (action.kind) {
        case Kind::copy:
            copy(cleaned(), "Copied");
            break;
        case Kind::copyRaw:
            copy(s.text, "Copied as is");
            break;
        case Kind::share:
            if (auto layout = state_->layout(s)) {
                // The layout counts from the terminal's first cell and the popover from the
                // layer's corner, so the origin is added: a panel at x 40 with an origin of 8 is
                // pointed at from 48. Without a layout no popover opens, but the selection is
                // still unlocked.
                auto [ox, oy] = origin();
                const HoverRect& at = layout->panel;
                showSharePopover(cleaned(), Gdk::Rectangle(static_cast<int>(at.x + ox), static_cast<int>(at.y + oy),
                                                           static_cast<int>(at.width), static_cast<int>(at.height)));
            }
            break;
        case Kind::open:
            if (auto target = openTarget(s, session)) {
                // Captures nothing of the layer, so it can be called after the layer is gone.
                auto done = [](Status st) {
                    if (!st) systemLog("open selection: " + st.error().message);
                };
                // A program or script is shown in the file manager, never started.
                if (target->path.empty()) Desktop::openUri(target->uri, done);
                else if (Desktop::isProgramOrScript(target->path)) Desktop::reveal(target->path, done);
                else Desktop::openFile(target->path, done);
            }
            break;
        case Kind::shareWith:
            if (session) {
                const std::string key = Asker::storeKey(*session);
                ShareStore::Request r;
                r.by = "you";
                r.to = action.target;
                r.text = cleaned();
                r.note = s.label;
                // The turn is read under the same key that the part is added to below. A part that
                // could not be made is reported and never added.
                r.turn = ShareStore::shared().load(key).turn;
                auto part = ShareStore::shared().make(r, engine);
                if (!part) {
                    toast(part.error().message, true);
                } else {
                    ShareStore::shared().add(key, part.value());
                    toast("Shared with " + Guest::name(action.target) + ": it goes along with its next reply");
                }
            }
            break;
        case Kind::ask:
            ask(action.pick, s);
            break;
        case Kind::createButton:
            if (session) {
                const std::string text = cleaned();
                // Unlocked before the form opens, and the return then skips focusTerminal, which
                // would take the focus back. Without a session the case falls through to the
                // shared ending.
                state_->unlock();
                if (auto ui = uiOf(session.get())) ui->newAction(SessionUI::Prefill{text});
                return;  // the new-button form keeps the focus
            }
            break;
        case Kind::askOpen: {
            // The same button toggles the panel. Both returns leave the selection locked, since a
            // question sent from the panel needs it.
            if (state_->flow()) {
                state_->closeFlow();
                return;
            }
            auto flow = std::make_unique<AskFlow>();
            std::weak_ptr<bool> alive = alive_;
            flow->close = [this, alive] {
                if (!alive.lock()) return;
                state_->closeFlow();
                focusTerminal();
            };
            // Sending comes back through perform, so the lock is checked again and the shared
            // ending unlocks and refocuses after the question is handed over.
            flow->send = [this, alive](const AskPick& pick) {
                if (alive.lock()) perform(HoverAction::ask(pick));
            };
            state_->openFlow(std::move(flow));
            return;
        }
        case Kind::close:
            break;
    }
    state_->unlock();
    focusTerminal();
}

// Hands the cleaned selection to Asker together with the id of the transcript's last item. That id
// stays empty when there is no session, no transcript path or no items.
void HoverLayer::ask(const AskPick& pick, const HoverSel& sel) {
    auto session = this->session();
    std::string after;
    if (session)
        if (auto path = session->transcriptPath()) {
            CoreEngine& engine = appEngine();
            // Builds a predicate around a named core function, true just when it returns "1". The
            // name is kept as a bare pointer, so it must be a string literal or otherwise outlive
            // the predicate.
            auto says = [&engine](const char* name) {
                return [&engine, name](const std::string& text) { return engine.string(name, {text}) == "1"; };
            };
            const auto items = ChatLogCache::shared().items(*path, says("asksUser"), says("stepFailed"));
            if (!items.empty()) after = items.back().id;
        }
    // Set before asking, because perform unlocks the selection as soon as this returns while the
    // answer may come later.
    state_->setAnchor(sel);
    std::weak_ptr<bool> alive = alive_;
    Asker::ask(pick, HoverScript::clean(appEngine(), sel), sel.label, session, after, [this, alive](const AskedAnswer& a) {
        if (alive.lock()) state_->show(a);
    });
}

// Unlike perform, this leaves the card up after copy, share, send and reply; close is the case
// that drops the answer.
void HoverLayer::answerAction(AnswerAction action) {
    if (!state_->answer()) return;
    const AskedAnswer a = *state_->answer();
    auto session = this->session();
    switch (action) {
        case AnswerAction::copy:
            copy(a.answer, "Copied");
            break;
        case AnswerAction::share:
            if (answerHost_) {
                // This frame is already in the layer's coordinates, so no origin is added here.
                auto it = frames_.find(answerHost_);
                if (it != frames_.end()) showSharePopover(a.answer, it->second);
            }
            break;
        case AnswerAction::send:
            if (session) Asker::sendToClaude(a, *session);
            break;
        case AnswerAction::reply:
            if (session) {
                // The mention ends in a space and no newline, so the user can go on typing the
                // message in the terminal, which gets the focus next.
                session->paste("@" + HoverScript::mentionName(appEngine(), a.who) + " ");
                focusTerminal();
            }
            break;
        case AnswerAction::close:
            state_->dropAnswer();
            break;
    }
}

void installPointerShare() {
    Grab::pointerShare = [](const std::string& text) {
        for (auto* window : Gtk::Window::list_toplevels()) {
            // The first active toplevel with a child is used; when no window is active, nothing
            // opens.
            if (!window->is_active() || !window->get_child()) continue;
            auto surface = window->get_surface();
            auto display = window->get_display();
            auto seat = display ? display->get_default_seat() : nullptr;
            auto pointer = seat ? seat->get_pointer() : nullptr;
            if (!surface || !pointer) return;
            double x = 0, y = 0;
            Gdk::ModifierType mask;
            surface->get_device_position(pointer, x, y, mask);
            double cx = 0, cy = 0;
            // The popover hangs on the window's child, so the point has to be in the child's
            // coordinates.
            if (!window->translate_coordinates(*window->get_child(), x, y, cx, cy)) return;
            // A 4 by 4 square centred on the pointer: (100, 50) gives 98 to 102 across and 48 to
            // 52 down. With no failure callback passed, a failed copy goes to the log.
            sharePopover(*window->get_child(), text, Gdk::Rectangle(static_cast<int>(cx - 2), static_cast<int>(cy - 2), 4, 4));
            return;
        }
    };
}

}  // namespace tarvish
