#include "app/views/TerminalViews.hpp"

#include "app/AppState.hpp"
#include "chat/ChatLook.hpp"
#include "chat/ChatModel.hpp"
#include "chat/ChatModels.hpp"
#include "chat/views/BubbleOverlay.hpp"
#include "hover/views/HoverLayer.hpp"
#include "sessions/Session.hpp"
#include "sessions/SessionContext.hpp"
#include "sessions/SessionTable.hpp"
#include "sessions/SessionUI.hpp"

namespace tarvish {

std::unique_ptr<TarvishTerminalView> makeTerminalView(std::weak_ptr<AppState> app) {
    auto view = std::make_unique<TarvishTerminalView>();
    auto* bubbles = Gtk::make_managed<BubbleOverlay>(*view);
    view->setBubbleLayer(bubbles, [bubbles] { bubbles->refresh(); });
    HoverLayer::Host host;
    // A guest's answer goes on the select layer's card only while the chat does not show it.
    // Only a session of this application's table with a bar controller has a chat.
    host.chatShown = [app](const Session& session) {
        auto state = app.lock();
        auto listed = state && state->ui(session.id) ? state->session(session.id) : nullptr;
        if (!listed || listed.get() != &session) return false;
        const ChatModel& chat = *state->chats().of(listed);
        return ChatLook::shows(chat.coverHeight.get(), chat.items.get());
    };
    // The rest the session's own context answers (a session made without one: no, none).
    host.bubbles = [](const Session& session) {
        auto context = session.context.lock();
        return context && context->bubbles.get();
    };
    host.ui = [](const Session& session) -> std::shared_ptr<SessionUI> {
        auto context = session.context.lock();
        return context ? context->table.ui(session.id) : nullptr;
    };
    host.mayLook = [](const Session& session, const std::string& path) {
        auto context = session.context.lock();
        return context && context->table.mayLook(path);
    };
    HoverLayer::install(*view, std::move(host));
    return view;
}

}  // namespace tarvish
