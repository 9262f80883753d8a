#pragma once
// MovePicture draws the move-in invite over a sample terminal window into PNG files, without the
// invite's window: one picture (--render-move <png>, the invite fully open), or the 95 frames of
// its opening, a pause and its closing (--render-move-frames <folder>, "f000.png" on). The scene
// is 1320 × 840 points on a blue gradient, drawn at scale 2; everything in it is a still picture.
// Main thread, picture modes.
#include <string>

#include "platform/ModeCall.hpp"

namespace tarvish::MovePicture {

inline constexpr int sceneWidth = 1320;
inline constexpr int sceneHeight = 840;

// One picture at the card's and the backdrop's progress; whether the file was written.
bool render(const std::string& path, double progress, double backdrop);
// Every frame into the folder (made first); true only when all 95 were written.
bool renderFrames(const std::string& folder);

// Draws the "Add agents to chat" tile on its own into a file that is removed again (the room
// check: drawing it must not change any chat's room); whether it was drawn.
bool guestsTile();

ModeResult renderMode(const ModeCall& call);
ModeResult renderFramesMode(const ModeCall& call);

}  // namespace tarvish::MovePicture
