#include "hover/views/HoverLayer.hpp"

#include "sessions/views/TarvishTerminalView.hpp"

namespace tarvish {

HoverLayer::HoverLayer() {
    set_can_target(false);
    set_hexpand(true);
    set_vexpand(true);
}

bool HoverLayer::takeClick(double, double) { return false; }

void HoverLayer::install(TarvishTerminalView& terminal) {
    auto* layer = Gtk::make_managed<HoverLayer>();
    terminal.setHoverLayer({layer, [layer](double x, double y) { return layer->takeClick(x, y); },
                            [layer] { layer->relayout(); }, [layer] { layer->clear(); }});
}

}  // namespace tarvish
