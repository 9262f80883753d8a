#pragma once
// AudioPlayer plays one sound file through GStreamer's playbin: play() prerolls the file to
// learn its length, starts it and returns the length in seconds (0 when the file can't be
// played). A new play() stops the sound that was playing. The sound goes to the desktop's
// output (autoaudiosink), or to the pipeline that TARVISH_AUDIO_SINK describes (tests record it
// to a file). Main thread; playback runs on GStreamer's threads, its end is seen on the main
// loop.
#include <memory>
#include <string>

namespace tarvish {

class AudioPlayer {
public:
    AudioPlayer();
    ~AudioPlayer();
    AudioPlayer(const AudioPlayer&) = delete;
    AudioPlayer& operator=(const AudioPlayer&) = delete;

    // Plays the file; its length in seconds, or 0 when it could not be started.
    double play(const std::string& path);
    void stop();
    // A sound is still playing.
    bool playing() const;

    // How long play() waits for the file to preroll before it gives up.
    static constexpr double prerollSeconds = 3;

private:
    struct Pipeline;
    std::shared_ptr<Pipeline> current_;
};

}  // namespace tarvish
