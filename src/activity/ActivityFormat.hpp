#pragma once
// The short texts and colours of the activity panel: token counts, ages, memory, a tool step's
// title, the colour of a process status, and the bars of a token-rate sparkline. Pure; any thread.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "activity/ActivityRecords.hpp"

namespace tarvish {

namespace ActivityColor {
// "hard", "left" and "stopped" have colours of their own (compared exactly); anything else is blue.
std::string of(std::string_view status);
}  // namespace ActivityColor

namespace ActivityFormat {
// The whole number of x (its fraction dropped towards zero) in decimal; "0" when not finite.
std::string whole(double x);
std::string tokens(double count);  // 1234 → "1.2k", 12345678 → "12M"
std::string age(double seconds);   // 59 → "59s", 7384 → "2h 3m"
std::string mem(double megabytes); // 1536 → "1.5 GB", 1023.9 → "1023 MB"
// The one-line title of a step, as the chat shows it; none without a step.
std::optional<std::string> step(const std::optional<ActivityStep>& step);
}  // namespace ActivityFormat

// One bar of a sparkline in a width × height frame, bottom-aligned.
struct SparkBar {
    double x = 0;  // left edge
    double width = 0;
    double height = 0;
    double opacity = 0;  // the newest value is drawn full, the others faded
    bool operator==(const SparkBar&) const = default;
};
std::vector<SparkBar> sparkBars(const std::vector<double>& values, double width, double height);

}  // namespace tarvish
