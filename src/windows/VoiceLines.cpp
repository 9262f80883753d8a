#include "windows/VoiceLines.hpp"

#include "platform/Paths.hpp"

namespace tarvish::VoiceLines {

std::vector<std::string> categoryNames() {
    return {"done", "needs", "broke", "live", "design", "flow", "tapped"};
}

std::optional<VoiceCategory> category(const std::string& name) {
    auto names = categoryNames();
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == name) return static_cast<VoiceCategory>(i);
    return std::nullopt;
}

VoiceCategory finished(const std::optional<std::string>& about) {
    if (about == "deploy") return VoiceCategory::live;
    if (about == "design") return VoiceCategory::design;
    return VoiceCategory::done;
}

std::vector<std::string> folders() { return {Paths::resources() + "/voice"}; }

// Nothing plays until the voice work lands.
double play(VoiceCategory, const std::optional<std::string>&) { return 0; }

}  // namespace tarvish::VoiceLines
