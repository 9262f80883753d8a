#pragma once
// The standard PhoneMessages: the application's tabs and bars as PhoneContext gives them, in
// their least forms (the session list, an empty to-do list and each bar's question). Main thread.
#include <functional>
#include <memory>

#include "phone/PhoneLink.hpp"

namespace tarvish {

struct PhoneContext;

// Reads the context `context` gives at each call (so nothing is made before the link is used).
// With none (not handed over yet, or the application gone) the phone is sent nothing of the
// tabs and nothing it asks of them is done.
std::shared_ptr<PhoneMessages> phoneMessages(std::function<std::shared_ptr<PhoneContext>()> context);

}  // namespace tarvish
