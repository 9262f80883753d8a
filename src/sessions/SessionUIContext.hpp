#pragma once
// What a bar controller reaches of the application: the SessionContext its session was handed
// (the table, the tab requests, the services, the core script, the settings and the tools);
// none once the session or the application has gone, and none for a session made without one.
// For the bar controller's own files (SessionUI*.cpp).
#include <memory>

#include "sessions/Session.hpp"
#include "sessions/SessionContext.hpp"
#include "sessions/SessionUI.hpp"

namespace tarvish {

inline std::shared_ptr<SessionContext> contextOf(const SessionUI& ui) {
    auto session = ui.session.lock();
    return session ? session->context.lock() : nullptr;
}

}  // namespace tarvish
