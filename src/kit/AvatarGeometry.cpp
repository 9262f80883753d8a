/*
 * Computes drawing measures and colours from plain numbers, with no state and no drawing. The
 * avatar's boxes are all laid out from the frame's centre, so they scale together with the size.
 */
#include "kit/AvatarGeometry.hpp"

#include <cmath>

namespace tarvish {

AvatarGeometry AvatarGeometry::of(double s, bool blink) {
    AvatarGeometry g;
    g.frame = 1.15 * s;
    const double cx = g.frame / 2, cy = g.frame / 2;
    g.face = {cx - s / 2, cy - s / 2, s, s};
    g.gradientX = g.face.x + 0.38 * s;
    g.gradientY = g.face.y + 0.24 * s;
    g.gradientRadius = 0.85 * s;
    // The visor and both eyes hang on this line. For size 100 the frame is 115 and the centre
    // 57.5, so visorY is 60.5 and the visor starts at (24.5, 47).
    const double visorY = cy + 0.03 * s;
    g.visor = {cx - 0.33 * s, visorY - 0.135 * s, 0.66 * s, 0.27 * s};
    // A blink changes only the height, and the eyes stay centred on visorY.
    const double eyeW = 0.14 * s, eyeH = (blink ? 0.02 : 0.08) * s, gap = 0.1 * s;
    g.leftEye = {cx - gap / 2 - eyeW, visorY - eyeH / 2, eyeW, eyeH};
    g.rightEye = {cx + gap / 2, visorY - eyeH / 2, eyeW, eyeH};
    const double shineX = cx - 0.12 * s, shineY = cy - 0.36 * s;
    g.shine = {shineX - 0.17 * s, shineY - 0.065 * s, 0.34 * s, 0.13 * s};
    g.shineAngle = -M_PI / 10;
    g.lift = 0.12 * s;
    return g;
}

MoodColours moodColours(Mood mood) {
    switch (mood) {
        case Mood::run: return {"#8FE3A8", "#2FA85A", "#14652F", "#3CCB6E"};
        case Mood::make: return {"#FFB27A", "#D9661F", "#8A3A0A", "#E8752A"};
        case Mood::open: break;
    }
    // Serves Mood::open and any value outside the enum.
    return {"#9DBDFF", "#3E6BF5", "#14287F", "#4F7BFF"};
}

TailPath TailPath::in(double width, double height) {
    const double maxX = width, maxY = height, midY = height / 2;
    // A 10 by 20 frame gives (10,0), (4,8), (0,10), (4,12), (10,20).
    return {{maxX, 0}, {0.4 * maxX, 0.8 * midY}, {0, midY}, {0.4 * maxX, 1.2 * midY}, {maxX, maxY}};
}

}  // namespace tarvish
