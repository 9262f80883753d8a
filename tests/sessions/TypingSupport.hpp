#pragma once
// A headless terminal that records what is typed into it and when (seconds on the virtual clock
// since it was made, rounded to milliseconds), for the typing tests.
#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "platform/MainQueue.hpp"
#include "sessions/SessionTerminal.hpp"

namespace tarvish::test {

struct Typed {
    double at;
    std::string bytes;
    bool operator==(const Typed&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Typed& t) {
    std::string shown;
    for (unsigned char c : t.bytes) {
        if (c == 0x1b) shown += "\\e";
        else if (c == 0x15) shown += "^U";
        else if (c == '\r') shown += "\\r";
        else if (c == '\n') shown += "\\n";
        else shown.push_back(static_cast<char>(c));
    }
    return os << "{" << t.at << ", \"" << shown << "\"}";
}

class RecordingTerminal : public HeadlessTerminal {
public:
    explicit RecordingTerminal(double start) : start_(start) {}
    void send(std::string_view text) override {
        // Rounded to milliseconds: the virtual clock adds up binary fractions.
        const double at = static_cast<double>(std::llround((MainQueue::now() - start_) * 1000)) / 1000;
        typed.push_back({at, std::string(text)});
    }
    std::vector<Typed> typed;

private:
    double start_;
};

}  // namespace tarvish::test
