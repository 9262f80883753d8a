#pragma once
// ChooserWindow is the chooser's window: "How do you want Tarvish?" over "Split screen" and
// "Move into Tarvish", on the charcoal background, 460 × 150, not resizable. install() lets
// Chooser show it. Main thread.
namespace tarvish::ChooserWindow {

void install();

}  // namespace tarvish::ChooserWindow
