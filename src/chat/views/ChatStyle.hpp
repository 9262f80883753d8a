#pragma once
// The chat's style sheet: the charcoal behind the chat, the work headers' and the take-back
// button's plain looks, the notes' and guests' lines. Installed once by the first chat view.
// Main thread.
namespace tarvish::ChatStyle {

void install();

}  // namespace tarvish::ChatStyle
