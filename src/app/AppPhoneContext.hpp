#pragma once
// The phone's context over the application's state: its session table, core engine, known
// projects, tab requests (the state itself) and settings. The context holds the state, so that
// the state lives as long as someone holds its context. Main thread.
#include <memory>

namespace tarvish {

class AppState;
struct PhoneContext;

std::shared_ptr<PhoneContext> appPhoneContext(std::shared_ptr<AppState> app);

}  // namespace tarvish
