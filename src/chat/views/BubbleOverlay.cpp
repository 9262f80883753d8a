#include "chat/views/BubbleOverlay.hpp"

#include <cmath>

#include "chat/PromptBlocks.hpp"
#include "platform/Defaults.hpp"
#include "platform/Guarded.hpp"
#include "sessions/views/TarvishTerminalView.hpp"

namespace tarvish {

namespace {

constexpr const char* bubblesKey = "bubbles";

void roundedRect(const Cairo::RefPtr<Cairo::Context>& cr, const PromptBlocks::Rect& r, double radius) {
    if (r.width <= 0 || r.height <= 0) return;
    const double rad = std::min({radius, r.width / 2, r.height / 2});
    cr->begin_new_sub_path();
    cr->arc(r.x + r.width - rad, r.y + rad, rad, -M_PI / 2, 0);
    cr->arc(r.x + r.width - rad, r.y + r.height - rad, rad, 0, M_PI / 2);
    cr->arc(r.x + rad, r.y + r.height - rad, rad, M_PI / 2, M_PI);
    cr->arc(r.x + rad, r.y + rad, rad, M_PI, 3 * M_PI / 2);
    cr->close_path();
}

}  // namespace

BubbleOverlay::BubbleOverlay(TarvishTerminalView& terminal) : terminal_(terminal) {
    set_can_target(false);
    set_hexpand(true);
    set_vexpand(true);
    add_css_class("bubble-layer");
    set_draw_func([this](const Cairo::RefPtr<Cairo::Context>& cr, int width, int height) {
        guarded("bubble layer", [&] { paint(cr, width, height); });
    });
}

BubbleOverlay::~BubbleOverlay() { timer_.cancel(); }

void BubbleOverlay::on_map() {
    Gtk::DrawingArea::on_map();
    // The timer ends with the layer (it is a member), so it may hold the layer itself.
    timer_ = MainQueue::every(repaintInterval, [this] {
        if (Defaults::shared().getBool(bubblesKey, true)) queue_draw();
    });
}

void BubbleOverlay::on_unmap() {
    timer_.cancel();
    Gtk::DrawingArea::on_unmap();
}

void BubbleOverlay::paint(const Cairo::RefPtr<Cairo::Context>& cr, int width, int) {
    drawn_ = 0;
    if (!Defaults::shared().getBool(bubblesKey, true)) return;
    const double ch = terminal_.cellHeight(), cw = terminal_.cellWidth();
    const TerminalModel* screen = terminal_.screen();
    if (ch <= 0 || cw <= 0 || !screen) return;
    std::shared_ptr<const std::vector<std::string>> messages;
    if (terminal_.userMessages) messages = terminal_.userMessages();
    static const std::vector<std::string> none;
    const auto blocks = PromptBlocks::find(messages ? *messages : none, {*screen, terminal_.scrolledBack()});
    const auto [left, top] = terminal_.gridOrigin();
    cr->translate(left, top);
    for (const auto& block : blocks) {
        const auto h = PromptBlocks::highlight(block, cw, ch, width - left);
        roundedRect(cr, h.body, PromptBlocks::bodyRadius);
        cr->set_source_rgba(fill[0], fill[1], fill[2], fill[3]);
        cr->fill();
        roundedRect(cr, h.bar, PromptBlocks::barRadius);
        cr->set_source_rgba(edge[0], edge[1], edge[2], edge[3]);
        cr->fill();
        ++drawn_;
    }
}

}  // namespace tarvish
