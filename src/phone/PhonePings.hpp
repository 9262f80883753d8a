#pragma once
// PhonePings pushes a short notice to the user's paired phone. This is the part the done
// notices need; the phone work fills in the push. Until then nothing goes out: the trace notes
// the ping and `done` hears false on the next turn. Main thread.
#include <functional>
#include <string>

namespace tarvish::PhonePings {

// A phone key is stored: the user linked a phone.
bool linked();

void send(const std::string& title, const std::string& body, std::function<void(bool sent)> done = {});

}  // namespace tarvish::PhonePings
