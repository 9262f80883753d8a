#pragma once
// ChatModel is the chat of one session as the bubbles show it: the transcript's items (read
// through the shared ChatLogCache whenever the file's size changed), merged with the chat's
// guest answers, room events and share groups, and with the messages the user has just sent
// that the transcript doesn't show yet. It also publishes how much of the terminal the chat
// covers while Claude works. A second constructor makes a fixed model for still pictures.
//
// Owned by the application's ChatModels store; holds the session weakly and reaches the table
// and the core script through the session's context (none: nothing covered, no transcript).
// Main thread: its timer and subscriptions end with it.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <sigc++/sigc++.h>

#include "transcript/ChatItem.hpp"
#include "transcript/ChatLog.hpp"
#include "platform/MainQueue.hpp"
#include "platform/Published.hpp"

namespace tarvish {

class Session;

class ChatModel {
public:
    static constexpr double refreshInterval = 0.5;  // seconds

    // The live chat of one session.
    explicit ChatModel(std::weak_ptr<Session> session);
    // A fixed chat for still pictures: these items, this cover height; it never changes.
    ChatModel(std::vector<ChatItem> preview, double height);
    ~ChatModel();
    ChatModel(const ChatModel&) = delete;
    ChatModel& operator=(const ChatModel&) = delete;

    // Shows a just-sent message at once (id "pending-" + a new UUID) until the transcript has it.
    // A slash command or an empty text shows nothing.
    void addProvisional(const std::string& text);

    Published<std::vector<ChatItem>> items;  // the merged chat, in display order
    Published<double> coverHeight{0.0};      // from the terminal's top, covered while Claude works
    Published<double> lowerHeight{0.0};      // the band between the working line and the input box
    Published<double> rowHeight{0.0};        // one terminal row

    // The wall clock the chat dates by; tests point it at the virtual clock.
    static std::function<ChatItem::Date()> clock;

private:
    void refresh();
    void remerge();

    std::weak_ptr<Session> session_;
    bool live_ = false;
    std::uint64_t size_ = 0;  // the transcript's size at the last read
    std::vector<ChatItem> base_;
    std::vector<ChatLog::Provisional> provisional_;
    Timer timer_;
    std::vector<sigc::connection> watches_;
    // The timer's and the subscriptions' weak hold on this model.
    std::shared_ptr<ChatModel*> self_ = std::make_shared<ChatModel*>(this);
};

}  // namespace tarvish
