#pragma once
// Dictation turns the user's speech into prompt text: start() listens and reports the whole
// text recognised so far (the final phrases joined by a blank, then the phrase still being
// heard), the input level and the end when listening failed or broke off (a sentence the user
// sees); finish() stops listening and hands over the final text once, 0.9 s later. Every
// callback arrives on the main queue. Process-wide (shared()); main thread.
//
// The recogniser is a Backend; the standard one is pocketsphinx through GStreamer
// (SpeechListener). TARVISH_DICTATION_SOURCE (a WAV file) replaces the microphone and
// TARVISH_DICTATION_LM and TARVISH_DICTATION_DICT the general language model and dictionary
// (tests: a ten-word model loads in a moment).
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/MainQueue.hpp"
#include "platform/SpeechListener.hpp"
#include "platform/TarvishError.hpp"

namespace tarvish {

class Dictation {
public:
    using OnText = std::function<void(const std::string&)>;
    using OnLevel = std::function<void(float)>;
    using OnEnd = std::function<void(std::optional<TarvishError>)>;
    using OnFinal = std::function<void(const std::string&)>;

    static Dictation& shared();
    Dictation();
    ~Dictation();

    void start(OnText onText, OnLevel onLevel, OnEnd onEnd);
    void finish(OnFinal done);
    // The recogniser is listening now.
    bool listening() const;
    // The text last reported through onText.
    const std::string& text() const { return text_; }

    // A recogniser that replaces the standard one (tests of the callers); empty members mean
    // the standard one.
    struct Backend {
        std::function<void(OnText, OnLevel, OnEnd)> start;
        std::function<void(OnFinal)> finish;
    };
    Backend backend;

    static constexpr const char* unavailable = SpeechListener::unavailable;
    static constexpr const char* notEnglish = "Speak doesn't support your computer's language yet";
    // The final text is handed over this long after finish.
    static constexpr double deliverAfter = 0.9;
    // Whether the user's language is one the recogniser knows (English; "C" counts).
    static bool languageSupported(const std::string& localeName);

private:
    void heard(const std::string& phrase, bool final);

    std::unique_ptr<SpeechListener> listener_;
    OnText onText_;
    OnLevel onLevel_;
    OnEnd onEnd_;
    std::string text_;
    std::string finals_;   // the final phrases, joined by a blank
    std::string partial_;  // the phrase still being heard
    Timer delivery_;
};

}  // namespace tarvish
