#pragma once
// The measures of the question card's drawn pieces, as pure functions so that they are checked
// without drawing: the avatar (face, visor, eyes, shine and float, each a fraction of its size,
// centred in a square frame 1.15 times the size) and the speech bubble's tail outline. Any thread.
#include <array>

namespace tarvish {

// The avatar's mood on a question card: what its call to action will do.
enum class Mood { open, run, make };

struct AvatarGeometry {
    struct Box {
        double x = 0, y = 0, width = 0, height = 0;  // top-left corner in the frame
        bool operator==(const Box&) const = default;
    };
    double frame = 0;      // the square frame's side
    Box face;              // the circle
    Box visor;             // the capsule, moved down by 0.03 of the size
    Box leftEye, rightEye; // capsules, 0.1 of the size apart
    Box shine;             // the ellipse before its rotation of -18 degrees about its centre
    double shineAngle = 0; // radians
    double lift = 0;       // how far the whole rises at the top of the float
    double gradientX = 0, gradientY = 0, gradientRadius = 0;  // the face's radial gradient

    // `blink`: the eyes are shut.
    static AvatarGeometry of(double size, bool blink);
};

// A mood's face and ring colours, as hex text.
struct MoodColours {
    const char* light;
    const char* middle;
    const char* dark;
    const char* accent;
};
MoodColours moodColours(Mood mood);

// The bubble's tail in a frame of the width and height (origin 0, 0): from the top-right corner
// through the middle of the left edge to the bottom-right corner, two quadratic curves.
struct TailPath {
    std::array<double, 2> start, control1, middle, control2, end;
    static TailPath in(double width, double height);
};

}  // namespace tarvish
