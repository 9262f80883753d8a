#include "chat/views/BubbleOverlay.hpp"

#include <gtk/gtk.h>
#include <gtkmm/snapshot.h>

#include <algorithm>

#include "platform/Defaults.hpp"
#include "platform/Guarded.hpp"
#include "sessions/views/TarvishTerminalView.hpp"

namespace tarvish {

namespace {

constexpr const char* bubblesKey = "bubbles";

void roundedFill(GtkSnapshot* snapshot, const PromptBlocks::Rect& r, double radius, const double (&rgba)[4]) {
    if (r.width <= 0 || r.height <= 0) return;
    const float rad = static_cast<float>(std::min({radius, r.width / 2, r.height / 2}));
    GskRoundedRect shape;
    const graphene_rect_t bounds = GRAPHENE_RECT_INIT(static_cast<float>(r.x), static_cast<float>(r.y),
                                                      static_cast<float>(r.width), static_cast<float>(r.height));
    gsk_rounded_rect_init_from_rect(&shape, &bounds, rad);
    const GdkRGBA colour{static_cast<float>(rgba[0]), static_cast<float>(rgba[1]), static_cast<float>(rgba[2]),
                         static_cast<float>(rgba[3])};
    gtk_snapshot_push_rounded_clip(snapshot, &shape);
    gtk_snapshot_append_color(snapshot, &colour, &bounds);
    gtk_snapshot_pop(snapshot);
}

}  // namespace

BubbleOverlay::BubbleOverlay(TarvishTerminalView& terminal) : terminal_(terminal) {
    set_can_target(false);
    set_hexpand(true);
    set_vexpand(true);
    add_css_class("bubble-layer");
}

BubbleOverlay::~BubbleOverlay() { timer_.cancel(); }

void BubbleOverlay::on_map() {
    Gtk::Widget::on_map();
    // The timer ends with the layer (it is a member), so it may hold the layer itself.
    timer_ = MainQueue::every(repaintInterval, [this] {
        refresh();
    });
}

void BubbleOverlay::refresh() {
    guarded("bubble layer", [&] {
        if (highlights(get_width()) != shown_) queue_draw();
    });
}

void BubbleOverlay::on_unmap() {
    timer_.cancel();
    Gtk::Widget::on_unmap();
}

std::vector<PromptBlocks::Highlight> BubbleOverlay::highlights(int width) const {
    std::vector<PromptBlocks::Highlight> out;
    if (!Defaults::shared().getBool(bubblesKey, true)) return out;
    const double ch = terminal_.cellHeight(), cw = terminal_.cellWidth();
    const TerminalModel* screen = terminal_.screen();
    if (ch <= 0 || cw <= 0 || !screen) return out;
    std::shared_ptr<const std::vector<std::string>> messages;
    if (terminal_.userMessages) messages = terminal_.userMessages();
    static const std::vector<std::string> none;
    const auto blocks = PromptBlocks::find(messages ? *messages : none, {*screen, terminal_.scrolledBack()});
    const auto [left, top] = terminal_.gridOrigin();
    for (const auto& block : blocks) {
        auto h = PromptBlocks::highlight(block, cw, ch, width - left);
        for (auto* r : {&h.body, &h.bar}) {
            r->x += left;
            r->y += top;
        }
        out.push_back(h);
    }
    return out;
}

int BubbleOverlay::paint(GtkSnapshot* snapshot, int width) {
    shown_ = highlights(width);
    for (const auto& h : shown_) {
        roundedFill(snapshot, h.body, PromptBlocks::bodyRadius, fill);
        roundedFill(snapshot, h.bar, PromptBlocks::barRadius, edge);
    }
    return static_cast<int>(shown_.size());
}

void BubbleOverlay::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    ++draws_;
    guarded("bubble layer", [&] { paint(snapshot->gobj(), get_width()); });
}

}  // namespace tarvish
