#pragma once
// How many times a text stands in the trace log of the test process.
#include <string>

#include "../TestSupport.hpp"
#include "platform/Paths.hpp"

namespace tarvish::test {

inline int traceCount(const std::string& text) {
    const std::string log = readFile(Paths::logFile());
    int n = 0;
    for (size_t at = 0; (at = log.find(text, at)) != std::string::npos; at += text.size()) ++n;
    return n;
}

}  // namespace tarvish::test
