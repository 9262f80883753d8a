#include "outside/MoveMotion.hpp"

#include <algorithm>
#include <cmath>

namespace tarvish::MoveMotion {

namespace {

constexpr double omega = 2 * M_PI / springResponse;

// The sequence: 12 frames before, 16 opening, 45 open, 7 closing, 15 after.
constexpr int framesBefore = 12;
constexpr int framesOpening = 16;
constexpr int framesOpen = 45;
constexpr int framesClosing = 7;
constexpr int framesAfter = 15;

}  // namespace

double opening(double t) {
    if (t <= 0) return 0;
    return std::min(1.0, 1 - std::exp(-omega * t) * (1 + omega * t));
}

double closing(double t) {
    const double u = std::max(0.0, t) / fadeOut;
    return u * u < 1 ? 1 - u * u : 0;
}

double fade(double t, double length) { return std::clamp(t / length, 0.0, 1.0); }

double easeOut(double t, double length) {
    const double u = fade(t, length);
    return 1 - (1 - u) * (1 - u);
}

double scale(double pw, double ph) {
    return std::max(leastScale, std::min({1.0, (pw - sideRoom) / cardWidth, (ph - topGap - bottomRoom) / cardHeight}));
}

double offset(double progress, double s, double height) { return -(8 + height * s) * (1 - progress); }

std::vector<Frame> frames() {
    std::vector<Frame> out;
    out.reserve(framesBefore + framesOpening + framesOpen + framesClosing + framesAfter);
    for (int i = 0; i < framesBefore; ++i) out.push_back({0, 0});
    for (int i = 0; i < framesOpening; ++i) {
        const double t = i / framesPerSecond;
        out.push_back({opening(t), fade(t, fadeIn)});
    }
    for (int i = 0; i < framesOpen; ++i) out.push_back({1, 1});
    for (int n = 0; n < framesClosing; ++n) {
        const double p = closing(n / framesPerSecond);
        out.push_back({p, p});
    }
    for (int i = 0; i < framesAfter; ++i) out.push_back({0, 0});
    return out;
}

}  // namespace tarvish::MoveMotion
