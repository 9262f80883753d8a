/*
 * Builds a phone context from the parts of an application state and keeps that state alive with
 * it.
 */
#include "app/AppPhoneContext.hpp"

#include "app/AppState.hpp"
#include "phone/PhoneContext.hpp"

namespace tarvish {

std::shared_ptr<PhoneContext> appPhoneContext(std::shared_ptr<AppState> app) {
    struct Held {
        std::shared_ptr<AppState> app;
        PhoneContext context;
    };
    AppState& state = *app;
    auto held = std::make_shared<Held>(Held{std::move(app), PhoneContext{state.sessionTable(), state.engine(),
                                                                          state.knownProjects(), state, state.settings()}});
    // The aliasing pointer exposes only the context but shares ownership of Held, state included.
    return std::shared_ptr<PhoneContext>(held, &held->context);
}

}  // namespace tarvish
