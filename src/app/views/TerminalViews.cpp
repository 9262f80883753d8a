#include "app/views/TerminalViews.hpp"

#include "chat/views/BubbleOverlay.hpp"
#include "hover/views/HoverLayer.hpp"

namespace tarvish {

std::unique_ptr<TarvishTerminalView> makeTerminalView() {
    auto view = std::make_unique<TarvishTerminalView>();
    view->setBubbleLayer(Gtk::make_managed<BubbleOverlay>(*view));
    HoverLayer::install(*view);
    return view;
}

}  // namespace tarvish
