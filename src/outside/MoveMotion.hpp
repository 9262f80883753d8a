#pragma once
// MoveMotion holds the numbers of the move-in invite's motion and layout, as pure functions: how
// far the card has slid in and how far the backdrop has faded at a time after the invite opened
// or started to close, the card's scale and place in a panel of a given size, and the frames of
// the invite's picture sequence (its opening, a pause and its closing at 30 frames a second).
// Any thread.
#include <vector>

namespace tarvish::MoveMotion {

// The card at full size, in points, and the room it keeps around itself in the panel.
inline constexpr double cardWidth = 970;
inline constexpr double cardHeight = 425;
inline constexpr double sideRoom = 48;
inline constexpr double topGap = 28;
inline constexpr double bottomRoom = 24;
inline constexpr double leastScale = 0.3;

// The opening: a critically damped spring with a response of 0.35 s.
inline constexpr double springResponse = 0.35;
// With reduced motion the card fades in place over 0.2 s; the backdrop fades in over 0.2 s and
// out over 0.18 s; the card leaves over 0.18 s.
inline constexpr double fadeIn = 0.2;
inline constexpr double fadeOut = 0.18;
inline constexpr double framesPerSecond = 30;

// How far the card has slid in, t seconds after the invite opened (never exactly 1).
double opening(double t);
// How far it is still in, t seconds after it started to leave (1 at 0, 0 from 0.18 s on).
double closing(double t);
// A linear fade of the given length, from 0 to 1.
double fade(double t, double length);
// An ease-out of the given length, from 0 to 1 (the reduced-motion fade).
double easeOut(double t, double length);

// The card's scale in a panel of pw × ph points.
double scale(double pw, double ph);
// How far the card is moved up when it has slid in by `progress` at scale s (0 when in place):
// at 0 it stands wholly above the line it slides out from. `height` is the card's own height.
double offset(double progress, double s, double height = cardHeight);

struct Frame {
    double progress = 0;
    double backdrop = 0;
};
// The 95 frames of the picture sequence, in order.
std::vector<Frame> frames();

}  // namespace tarvish::MoveMotion
