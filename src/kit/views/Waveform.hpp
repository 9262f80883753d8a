#pragma once
// Waveform draws the dictation input levels as thin rounded bars with a blue gradient, at the
// leading edge of its frame (a level of 1 is a 30-point bar; nothing below 3 points). Main thread.
#include <gtkmm/drawingarea.h>

#include <vector>

namespace tarvish {

class Waveform : public Gtk::DrawingArea {
public:
    static constexpr double barWidth = 2.5;
    static constexpr double gap = 2.5;
    // The height of one level's bar.
    static double barHeight(float level);

    Waveform();
    void set(const std::vector<float>& levels);

private:
    std::vector<float> levels_;
};

}  // namespace tarvish
