/*
 * Passes each call on to the backend's matching function; where that is empty, the answer is
 * posted to the main queue, so it does not arrive inside the call itself.
 */
#include "windows/Dictation.hpp"

#include "platform/MainQueue.hpp"

namespace tarvish {

Dictation& Dictation::shared() {
    static Dictation instance;
    return instance;
}

void Dictation::start(OnText onText, OnLevel onLevel, OnEnd onEnd) {
    if (backend.start) {
        backend.start(std::move(onText), std::move(onLevel), std::move(onEnd));
        return;
    }
    // onText and onLevel are dropped here; just onEnd is called, once.
    MainQueue::post([onEnd = std::move(onEnd)] {
        if (onEnd) onEnd(TarvishError(unavailable));
    });
}

void Dictation::finish(OnFinal done) {
    if (backend.finish) {
        backend.finish(std::move(done));
        return;
    }
    MainQueue::post([done = std::move(done)] {
        if (done) done(std::string());
    });
}

}  // namespace tarvish
