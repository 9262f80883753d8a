#pragma once
// Dictation turns the user's speech into prompt text: start() listens and reports the text
// recognised so far, the input level and the end (with an error when it failed); finish()
// stops and hands over the final text once. Every callback arrives on the main queue.
// Process-wide (shared()); main thread.
//
// This is the part the bar controller needs. The recogniser itself (the speech work) plugs in
// as the backend; without one, start() ends at once with an error the user sees, and finish()
// hands back the empty text.
#include <functional>
#include <optional>
#include <string>

#include "platform/TarvishError.hpp"

namespace tarvish {

class Dictation {
public:
    using OnText = std::function<void(const std::string&)>;
    using OnLevel = std::function<void(float)>;
    using OnEnd = std::function<void(std::optional<TarvishError>)>;
    using OnFinal = std::function<void(const std::string&)>;

    static Dictation& shared();

    void start(OnText onText, OnLevel onLevel, OnEnd onEnd);
    void finish(OnFinal done);

    struct Backend {
        std::function<void(OnText, OnLevel, OnEnd)> start;
        std::function<void(OnFinal)> finish;
    };
    // The recogniser in use; empty members mean none is built in.
    Backend backend;

    static constexpr const char* unavailable = "Dictation isn't available on this computer yet.";
};

}  // namespace tarvish
