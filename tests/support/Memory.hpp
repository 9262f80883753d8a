#pragma once
// A process's resident memory, for tests that show a large input is not held: read from
// /proc/<pid>/status (this process's by default), with the peak brought down first where the
// system allows it.
#include <fstream>
#include <string>

namespace tarvish::test {

// A figure of the process's /proc/<pid>/status in kB ("VmRSS", "VmHWM"); -1 when missing.
inline long statusKB(const std::string& field, const std::string& pid = "self") {
    std::ifstream status("/proc/" + pid + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
    return -1;
}

// Brings the peak of resident memory down to what is resident now; false when the system
// cannot (then only the samples taken count).
inline bool resetPeakMemory(const std::string& pid = "self") {
    std::ofstream refs("/proc/" + pid + "/clear_refs");
    refs << "5";
    refs.flush();
    return refs.good();
}

}  // namespace tarvish::test
