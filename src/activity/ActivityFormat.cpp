#include "activity/ActivityFormat.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "transcript/ChatLog.hpp"

namespace tarvish {

namespace {

// x with `decimals` digits after the point, a trailing ".0" removed.
std::string trim(double x, int decimals) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, x);
    std::string out = buffer;
    if (out.size() >= 2 && out.compare(out.size() - 2, 2, ".0") == 0) out.resize(out.size() - 2);
    return out;
}

}  // namespace

std::string ActivityColor::of(std::string_view status) {
    if (status == "hard") return "#E0A36B";
    if (status == "left") return "#E5675F";
    if (status == "stopped") return "#6A6A6A";
    return "#5B8CFF";
}

std::string ActivityFormat::whole(double x) {
    if (!std::isfinite(x)) return "0";
    return std::to_string(static_cast<long long>(std::trunc(x)));
}

std::string ActivityFormat::tokens(double x) {
    if (x >= 1'000'000) return trim(x / 1'000'000, x >= 10'000'000 ? 0 : 1) + "M";
    if (x >= 1'000) return trim(x / 1'000, x >= 10'000 ? 0 : 1) + "k";
    return whole(x);
}

std::string ActivityFormat::age(double s) {
    if (s < 60) return whole(s) + "s";
    if (s < 3600) return whole(s / 60) + "m";
    return whole(s / 3600) + "h " + whole(std::fmod(s, 3600) / 60) + "m";
}

std::string ActivityFormat::mem(double mb) {
    if (mb >= 1024) {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%.1f GB", mb / 1024);
        return buffer;
    }
    return whole(mb) + " MB";
}

std::optional<std::string> ActivityFormat::step(const std::optional<ActivityStep>& step) {
    if (!step) return std::nullopt;
    // The title reads the input's string fields; an input that is not an object has none.
    TranscriptRecord::Block use;
    use.type = "tool_use";
    use.name = step->tool;
    if (step->input.isObject()) {
        use.hasInput = true;
        use.description = step->input.stringAt("description");
        use.command = step->input.stringAt("command");
        use.filePath = step->input.stringAt("file_path");
        use.pattern = step->input.stringAt("pattern");
        use.query = step->input.stringAt("query");
    }
    return ChatLog::stepTitle(step->tool, use);
}

std::vector<SparkBar> sparkBars(const std::vector<double>& values, double width, double height) {
    std::vector<SparkBar> bars;
    if (values.empty()) return bars;
    double top = std::max(*std::max_element(values.begin(), values.end()), 1.0);
    double slot = width / static_cast<double>(values.size());
    double barWidth = std::max(slot - 1.5, 1.0);
    for (size_t i = 0; i < values.size(); ++i) {
        SparkBar bar;
        bar.width = barWidth;
        bar.x = slot * static_cast<double>(i) + (slot - barWidth) / 2;
        bar.height = std::max(values[i] / top * height, 1.5);
        bar.opacity = i + 1 == values.size() ? 1.0 : 0.55;
        bars.push_back(bar);
    }
    return bars;
}

}  // namespace tarvish
