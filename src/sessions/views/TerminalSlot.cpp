#include "sessions/views/TerminalSlot.hpp"

#include "platform/MainQueue.hpp"
#include "sessions/Session.hpp"
#include "sessions/SessionContext.hpp"
#include "sessions/SessionTable.hpp"
#include "sessions/views/TarvishTerminalView.hpp"

namespace tarvish {

TerminalSlot::TerminalSlot() {
    set_hexpand(true);
    set_vexpand(true);
    set_overflow(Gtk::Overflow::HIDDEN);
}

// The view belongs to its session; the slot only lets go of it (ParentWidget).
TerminalSlot::~TerminalSlot() = default;

TarvishTerminalView* TerminalSlot::view() const {
    auto s = session_.lock();
    return s ? dynamic_cast<TarvishTerminalView*>(s->terminal.get()) : nullptr;
}

bool TerminalSlot::holdsTerminal() const {
    auto* v = view();
    return v && v->get_parent() == this;
}

void TerminalSlot::setSession(const std::shared_ptr<Session>& session) {
    if (session_.lock() == session) return;
    session_ = session;
    // A slot shows one terminal: let go of whatever it showed before.
    while (auto* child = get_first_child()) child->unparent();
    fittedWidth_ = fittedHeight_ = 0;
    claim();
}

void TerminalSlot::on_realize() {
    Gtk::Widget::on_realize();
    claim();
}

void TerminalSlot::claim() {
    auto s = session_.lock();
    auto* v = view();
    if (!s || !v || !get_root()) return;
    if (v->get_parent() != this) {
        if (v->get_parent()) v->unparent();  // another slot loses it
        v->set_parent(*this);
        queue_resize();
    }
    auto context = s->context.lock();
    if (!context || context->table.activeId.get() != s->id) return;
    // After the window has finished its own focus handling.
    std::weak_ptr<Session> weak = s;
    MainQueue::post([weak] {
        if (auto session = weak.lock()) session->typingTarget().takeFocus();
    });
}

Gtk::SizeRequestMode TerminalSlot::get_request_mode_vfunc() const { return Gtk::SizeRequestMode::CONSTANT_SIZE; }

void TerminalSlot::measure_vfunc(Gtk::Orientation, int, int& minimum, int& natural, int& minimum_baseline,
                                 int& natural_baseline) const {
    // The slot takes what its window gives; the terminal never forces the window larger.
    minimum = 0;
    natural = 0;
    minimum_baseline = natural_baseline = -1;
}

void TerminalSlot::size_allocate_vfunc(int width, int height, int baseline) {
    auto* child = get_first_child();
    if (!child) return;
    if (width >= minimumFit && height >= minimumFit) {
        fittedWidth_ = width;
        fittedHeight_ = height;
    } else if (fittedWidth_ == 0) {
        return;  // never fitted: nothing to keep
    }
    int minW = 0, natW = 0, minH = 0, natH = 0, b1 = 0, b2 = 0;
    child->measure(Gtk::Orientation::HORIZONTAL, -1, minW, natW, b1, b2);
    child->measure(Gtk::Orientation::VERTICAL, -1, minH, natH, b1, b2);
    child->size_allocate(Gtk::Allocation(0, 0, std::max(fittedWidth_, minW), std::max(fittedHeight_, minH)), baseline);
}

}  // namespace tarvish
