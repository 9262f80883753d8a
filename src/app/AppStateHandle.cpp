// The socket request handler. The hook-socket work replaces this file with the whole protocol;
// until then every request closes its connection without an answer.
#include "app/AppState.hpp"

namespace tarvish {

void AppState::handle(const JSONValue&, Reply reply) {
    if (reply) reply(std::nullopt);
}

}  // namespace tarvish
