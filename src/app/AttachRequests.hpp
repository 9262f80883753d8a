#pragma once
// AttachRequests are the socket kinds about Claude Code sessions in outside terminals: attach a
// bar, find the session of a terminal device, and detach bars (all of them, those following a
// transcript, or the request's own). The detaching kinds answer at once and detach on the next
// main-queue turn, so the answer never waits for windows to close. Main thread.
#include "app/AppState.hpp"

namespace tarvish::AttachRequests {

inline constexpr const char* appNotFound = R"({"status":"invalid","errors":["couldn't find the terminal app to attach to"]})";

void attach(AppState& app, const JSONValue& request, AppState::Reply reply);
void sessionForTty(AppState& app, const JSONValue& request, AppState::Reply reply);
void hideAll(AppState& app, const JSONValue& request, AppState::Reply reply);
void detachTranscript(AppState& app, const JSONValue& request, AppState::Reply reply);
void detach(AppState& app, const JSONValue& request, AppState::Reply reply);

}  // namespace tarvish::AttachRequests
