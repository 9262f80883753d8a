// Voice lines played for real through GStreamer into a WAV file (TARVISH_AUDIO_SINK), from the
// clips the build made: the returned length matches what was played, no clip comes twice in a
// row, the spoken fallback goes through espeak-ng, and the --play-voice mode's answers.
#include "windows/VoiceLines.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "../TestSupport.hpp"
#include "checks/ModeJobs.hpp"
#include "platform/AudioPlayer.hpp"
#include "platform/MainQueue.hpp"

using namespace tarvish;
using namespace tarvish::test;

namespace {

// The seconds of sound in a PCM WAV file: the data chunk's size over the byte rate. While the
// encoder is still writing, the header holds a placeholder size larger than the file: that is
// no answer yet (-1), not a length.
double wavSeconds(const std::string& path) {
    std::string bytes = readFile(path);
    auto u32 = [&](size_t at) {
        return static_cast<uint32_t>(static_cast<unsigned char>(bytes[at])) |
               static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 8 |
               static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 16 |
               static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 3])) << 24;
    };
    if (bytes.size() < 44 || bytes.compare(0, 4, "RIFF") != 0) return -1;
    const uint32_t byteRate = u32(28);
    for (size_t at = 12; at + 8 <= bytes.size();) {
        const uint32_t size = u32(at + 4);
        if (bytes.compare(at, 4, "data") == 0) {
            if (!byteRate || size > bytes.size() - at - 8) return -1;
            return static_cast<double>(size) / byteRate;
        }
        at += 8 + size;
    }
    return -1;
}

class VoiceLinesTest : public ::testing::Test {
protected:
    void SetUp() override {
        MainQueue::useRealClock();
        ::setenv("TARVISH_AUDIO_SINK", ("audioconvert ! wavenc ! filesink location=" + wav).c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("TARVISH_AUDIO_SINK");
        ::unsetenv("TARVISH_REPO");
    }
    // Waits until the recorded file is complete (the encoder writes its header at the end).
    double recorded() {
        MainQueue::runUntil([&] { return wavSeconds(wav) > 0; }, 10);
        return wavSeconds(wav);
    }
    TempDir dir;
    std::string wav = dir / "heard.wav";
};

}  // namespace

TEST_F(VoiceLinesTest, TheLengthIsWhatIsHeardAndNoClipComesTwiceInARow) {
    double length = VoiceLines::play(VoiceCategory::done);
    ASSERT_GT(length, 0.3);
    EXPECT_NEAR(recorded(), length, 0.2);

    std::optional<std::string> before = VoiceLines::lastLine();
    for (int i = 0; i < 12; ++i) {
        ASSERT_GT(VoiceLines::play(VoiceCategory::done), 0);
        auto now = VoiceLines::lastLine();
        ASSERT_TRUE(now);
        EXPECT_NE(now, before) << "the same clip twice in a row";
        EXPECT_EQ(now->rfind("done-", 0), 0u);
        before = now;
    }
    for (int i = 0; i < 3; ++i) {
        VoiceLines::play(VoiceCategory::broke);
        EXPECT_EQ(VoiceLines::lastLine(), std::optional<std::string>("broke-1")) << "one clip: every time";
    }
}

TEST_F(VoiceLinesTest, ALaterFolderServesWhatEarlierOnesLack) {
    auto built = VoiceLines::file("done-1");
    ASSERT_TRUE(built) << "the build made the clips";
    TempDir repo;
    writeFile(repo / "resources/voice/done-2.mp3", readFile(*built));
    ::setenv("TARVISH_REPO", repo.path().c_str(), 1);
    EXPECT_EQ(VoiceLines::file("done-2"), std::optional<std::string>(repo / "resources/voice/done-2.mp3"));
    EXPECT_EQ(VoiceLines::file("done-1"), built);
    EXPECT_FALSE(VoiceLines::file("done-9"));
}

TEST_F(VoiceLinesTest, TheFallbackIsSpokenThroughTheSamePlayer) {
    const std::string text = "Claude is done in shop.";
    EXPECT_DOUBLE_EQ(VoiceLines::say(text), 23.0 / 12 + 0.5);
    EXPECT_GT(recorded(), 0.5) << "espeak-ng's words were played";
}

TEST_F(VoiceLinesTest, ThePlayVoiceMode) {
    struct Row {
        const char* name;
        int status;
        std::string printed;
    };
    const std::string usage = "usage: Tarvish --play-voice <done|needs|broke|live|design|flow|tapped>\n";
    const Row rows[] = {
        {"Done", 2, usage},
        {"", 2, usage},
        {"flow", 0, "playing flow\n"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        std::ostringstream out;
        EXPECT_EQ(ModeJobs::playVoice(r.name, out), r.status);
        EXPECT_EQ(out.str(), r.printed);
    }
}

TEST(AudioPlayer, AFileThatIsNoSoundPlaysNothing) {
    TempDir dir;
    writeFile(dir / "x.mp3", "not a sound");
    AudioPlayer player;
    EXPECT_EQ(player.play(dir / "x.mp3"), 0);
    EXPECT_EQ(player.play(dir / "missing.mp3"), 0);
    EXPECT_FALSE(player.playing());
}
