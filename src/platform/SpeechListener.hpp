#pragma once
// SpeechListener turns speech into text with GStreamer and pocketsphinx: the microphone
// (autoaudiosrc, or a WAV file for tests) → audioconvert → audioresample → level → 16 kHz mono
// S16LE → pocketsphinx → fakesink. It reports each hypothesis (partial or final), the input
// level once per level message, and its end: stop() sends end-of-stream, the recogniser gives
// its final hypothesis and the run ends; a file source ends by itself at its end. A failure
// ends the run once, with one of the sentences below; a machine without an audio input, where
// autoaudiosrc would play silence from a stand-in, is "Speak couldn't start the microphone".
// Main thread (the bus is watched on the main loop).
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tarvish {

class SpeechListener {
public:
    struct Events {
        std::function<void(const std::string& text, bool final)> heard;
        std::function<void(float level)> level;
        // The run is over: none after a normal end, else the sentence that says why.
        std::function<void(std::optional<std::string> failure)> ended;
    };
    struct Options {
        std::optional<std::string> wavFile;        // listen to this file instead of the microphone
        std::optional<std::string> languageModel;  // an ARPA or binary model instead of the general one
        std::optional<std::string> dictionary;     // a pronunciation dictionary instead of the general one
    };

    static constexpr const char* unavailable = "Speech recognition is not available";
    static constexpr const char* noMicrophone = "Speak couldn't start the microphone";
    static constexpr const char* unreadable = "Speak couldn't read the microphone";

    SpeechListener();
    ~SpeechListener();
    SpeechListener(const SpeechListener&) = delete;
    SpeechListener& operator=(const SpeechListener&) = delete;

    // Starts a run (ending an earlier one without a report). A failure to start comes through
    // `ended` on the next turn of the main loop.
    void start(Events events, const Options& options);
    // Ends the audio; the final hypothesis and `ended` follow, within finalWait at most.
    void stop();
    static constexpr double finalWait = 0.8;
    bool running() const;

    // Level from a root-mean-square amplitude in decibels: (22 × amplitude)^0.6, at most 1.
    static float levelFromDecibels(double rmsDb);

private:
    struct Run;
    std::shared_ptr<Run> run_;
};

}  // namespace tarvish
