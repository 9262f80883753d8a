#include "app/views/TerminalViews.hpp"

#include "app/AppState.hpp"
#include "chat/ChatLook.hpp"
#include "chat/ChatModel.hpp"
#include "chat/ChatModels.hpp"
#include "chat/views/BubbleOverlay.hpp"
#include "hover/views/HoverLayer.hpp"
#include "sessions/Session.hpp"
#include "sessions/SessionUI.hpp"

namespace tarvish {

std::unique_ptr<TarvishTerminalView> makeTerminalView() {
    auto view = std::make_unique<TarvishTerminalView>();
    auto* bubbles = Gtk::make_managed<BubbleOverlay>(*view);
    view->setBubbleLayer(bubbles, [bubbles] { bubbles->refresh(); });
    HoverLayer::Host host;
    // A guest's answer goes on the select layer's card only while the chat does not show it.
    host.chatShown = [](const Session& session) {
        auto app = session.app.lock();
        auto listed = app && app->ui(session.id) ? app->session(session.id) : nullptr;
        if (!listed) return false;
        const ChatModel& chat = *app->chats().of(listed);
        return ChatLook::shows(chat.coverHeight.get(), chat.items.get());
    };
    host.bubbles = [](const Session& session) {
        auto app = session.app.lock();
        return app && app->bubbles();
    };
    host.ui = [](const Session& session) -> std::shared_ptr<SessionUI> {
        auto app = session.app.lock();
        return app ? app->ui(session.id) : nullptr;
    };
    host.mayLook = [](const Session& session, const std::string& path) {
        auto app = session.app.lock();
        return app && app->mayLook(path);
    };
    HoverLayer::install(*view, std::move(host));
    return view;
}

}  // namespace tarvish
