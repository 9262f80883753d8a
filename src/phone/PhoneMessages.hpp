#pragma once
// The standard PhoneMessages: the application state's tabs and bars, in their least forms (the
// session list, an empty to-do list and each bar's question). Main thread.
#include <functional>
#include <memory>

#include "phone/PhoneLink.hpp"

namespace tarvish {

class AppState;

// Reads the state `app` gives at each call (so nothing is made before the link is used).
std::shared_ptr<PhoneMessages> appPhoneMessages(std::function<AppState&()> app);

}  // namespace tarvish
