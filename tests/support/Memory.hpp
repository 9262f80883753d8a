#pragma once
// This process's resident memory, for tests that show a large input is not held: read from
// /proc/self/status, with the peak brought down first where the system allows it.
#include <fstream>
#include <string>

namespace tarvish::test {

// A figure of this process's /proc/self/status in kB ("VmRSS", "VmHWM"); -1 when missing.
inline long statusKB(const std::string& field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
    return -1;
}

// Brings the peak of resident memory down to what is resident now; false when the system
// cannot (then only the samples taken count).
inline bool resetPeakMemory() {
    std::ofstream refs("/proc/self/clear_refs");
    refs << "5";
    refs.flush();
    return refs.good();
}

}  // namespace tarvish::test
