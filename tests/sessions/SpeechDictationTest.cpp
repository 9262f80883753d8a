// Dictation for real: espeak-ng says the words into a WAV file that stands in for the
// microphone, and GStreamer's pocketsphinx recognises them. The general model mishears
// espeak's voice, so the words are checked against a ten-word model (tests/fixtures); with the
// general model only that a final phrase arrives is checked.
#include "sessions/Dictation.hpp"

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "../TestSupport.hpp"
#include "platform/MainQueue.hpp"
#include "platform/Shell.hpp"
#include "platform/SpeechListener.hpp"

using namespace tarvish;
using namespace tarvish::test;

namespace {

// A PCM WAV header for `samples` 16-bit mono samples at `rate`, or one of another format code.
std::string wavHeader(uint32_t dataBytes, uint16_t format, uint32_t rate, uint16_t bits) {
    std::string h;
    auto u16 = [&](uint16_t v) { h += static_cast<char>(v & 0xff), h += static_cast<char>(v >> 8); };
    auto u32 = [&](uint32_t v) { u16(static_cast<uint16_t>(v & 0xffff)), u16(static_cast<uint16_t>(v >> 16)); };
    h += "RIFF";
    u32(36 + dataBytes);
    h += "WAVEfmt ";
    u32(16);
    u16(format);
    u16(1);
    u32(rate);
    u32(rate * bits / 8);
    u16(bits / 8);
    u16(bits);
    h += "data";
    u32(dataBytes);
    return h;
}

class SpeechDictationTest : public ::testing::Test {
protected:
    void SetUp() override { MainQueue::useRealClock(); }
    void TearDown() override {
        ::unsetenv("TARVISH_DICTATION_SOURCE");
        ::unsetenv("TARVISH_DICTATION_LM");
        ::unsetenv("TARVISH_DICTATION_DICT");
        // Nothing of this run reaches the next one.
        Dictation::shared().start({}, {}, {});
        Dictation::shared().finish({});
        MainQueue::runUntil([] { return false; }, 0.2);
    }
    std::string spoken(const std::string& words) {
        const std::string path = dir / "said.wav";
        auto r = Shell::runArgv({"espeak-ng", "--stdin", "-v", "en-us", "-s", "160", "-w", path}, std::nullopt, words, {}, 30);
        EXPECT_EQ(r.status, 0) << r.err;
        return path;
    }
    // Listens to the file until it ends by itself, then finishes; the text handed over.
    std::string listen(const std::string& wav) {
        ::setenv("TARVISH_DICTATION_SOURCE", wav.c_str(), 1);
        shown.clear();
        failures.clear();
        levels = 0;
        Dictation::shared().start([this](const std::string& t) { shown.push_back(t); }, [this](float) { ++levels; },
                                  [this](std::optional<TarvishError> e) { failures.push_back(e ? e->message : "(none)"); });
        // Until the file ran out (or the run failed).
        EXPECT_TRUE(MainQueue::runUntil([] { return !Dictation::shared().listening(); }, 20));
        std::optional<std::string> final;
        Dictation::shared().finish([&](const std::string& t) { final = t; });
        EXPECT_TRUE(MainQueue::runUntil([&] { return final.has_value(); }, 30));
        return final.value_or("(never)");
    }
    // The ten-word model and its dictionary.
    std::string model() const {
        ::setenv("TARVISH_DICTATION_DICT", (std::string(TARVISH_SOURCE_DIR) + "/tests/fixtures/dictation/ten-words.dict").c_str(), 1);
        return std::string(TARVISH_SOURCE_DIR) + "/tests/fixtures/dictation/ten-words.lm";
    }

    TempDir dir;
    std::vector<std::string> shown;
    std::vector<std::string> failures;
    int levels = 0;
};

}  // namespace

TEST_F(SpeechDictationTest, TheWordsReachTheText) {
    ::setenv("TARVISH_DICTATION_LM", model().c_str(), 1);
    EXPECT_EQ(listen(spoken("hello world")), "hello world");
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back(), "hello world");
    EXPECT_TRUE(failures.empty()) << "the file's end is a normal end";
    EXPECT_GT(levels, 0);
}

TEST_F(SpeechDictationTest, TheGeneralModelGivesAFinalPhrase) {
    EXPECT_FALSE(listen(spoken("hello world")).empty());
    EXPECT_TRUE(failures.empty());
}

TEST_F(SpeechDictationTest, NothingHeardGivesTheEmptyText) {
    const uint32_t bytes = 16000 * 2;  // one second of silence
    writeFile(dir / "quiet.wav", wavHeader(bytes, 1, 16000, 16) + std::string(bytes, '\0'));
    ::setenv("TARVISH_DICTATION_LM", model().c_str(), 1);
    EXPECT_EQ(listen(dir / "quiet.wav"), "");
    EXPECT_TRUE(failures.empty());
}

TEST_F(SpeechDictationTest, FailuresEndOnceAndALaterStartWorks) {
    ::setenv("TARVISH_DICTATION_LM", model().c_str(), 1);
    listen(dir / "missing.wav");
    EXPECT_EQ(failures, std::vector<std::string>{SpeechListener::noMicrophone});

    // A-law audio: the chain can't turn it into what the recogniser takes.
    writeFile(dir / "alaw.wav", wavHeader(8000, 6, 8000, 8) + std::string(8000, '\x55'));
    listen(dir / "alaw.wav");
    EXPECT_EQ(failures, std::vector<std::string>{SpeechListener::unreadable});

    ::setenv("TARVISH_DICTATION_LM", (dir / "no-such-model.lm").c_str(), 1);
    listen(spoken("hello world"));
    EXPECT_EQ(failures, std::vector<std::string>{SpeechListener::unavailable});

    ::setenv("TARVISH_DICTATION_LM", model().c_str(), 1);
    EXPECT_EQ(listen(spoken("hello world")), "hello world");
    EXPECT_TRUE(failures.empty());
}

// Every audio source that autoaudiosrc may pick is ranked out while the test runs, as on a
// machine without a sound card: autoaudiosrc then falls back to a silent stand-in.
class NoAudioInput {
public:
    NoAudioInput() {
        gst_init(nullptr, nullptr);
        GList* features = gst_registry_get_feature_list(gst_registry_get(), GST_TYPE_ELEMENT_FACTORY);
        for (GList* l = features; l; l = l->next) {
            auto* feature = GST_PLUGIN_FEATURE(l->data);
            const char* klass = gst_element_factory_get_metadata(GST_ELEMENT_FACTORY(feature), GST_ELEMENT_METADATA_KLASS);
            const std::string k = klass ? klass : "";
            if (k.find("Source") == std::string::npos || k.find("Audio") == std::string::npos) continue;
            if (gst_plugin_feature_get_rank(feature) < GST_RANK_MARGINAL) continue;
            ranked_.emplace_back(GST_PLUGIN_FEATURE(gst_object_ref(feature)), gst_plugin_feature_get_rank(feature));
            gst_plugin_feature_set_rank(feature, GST_RANK_NONE);
        }
        gst_plugin_feature_list_free(features);
    }
    ~NoAudioInput() {
        for (auto& [feature, rank] : ranked_) {
            gst_plugin_feature_set_rank(feature, rank);
            gst_object_unref(feature);
        }
    }

private:
    std::vector<std::pair<GstPluginFeature*, guint>> ranked_;
};

TEST_F(SpeechDictationTest, WithoutAMicrophoneSpeakCannotStartIt) {
    ::setenv("TARVISH_DICTATION_LM", model().c_str(), 1);
    NoAudioInput none;
    Dictation::shared().start([this](const std::string& t) { shown.push_back(t); }, {},
                              [this](std::optional<TarvishError> e) { failures.push_back(e ? e->message : "(none)"); });
    EXPECT_TRUE(MainQueue::runUntil([this] { return !failures.empty(); }, 20)) << "it listened to the silence";
    EXPECT_EQ(failures, std::vector<std::string>{SpeechListener::noMicrophone});
    EXPECT_FALSE(Dictation::shared().listening());
    MainQueue::runUntil([] { return false; }, 0.3);
    EXPECT_EQ(failures.size(), 1u) << "the failure is told once";
    EXPECT_TRUE(shown.empty());
}

TEST(DictationRules, LanguagesAndLevels) {
    for (const char* yes : {"C", "POSIX", "C.UTF-8", "en", "en_US.UTF-8", "en_GB"}) EXPECT_TRUE(Dictation::languageSupported(yes)) << yes;
    for (const char* no : {"de_DE.UTF-8", "fr", "nl_NL"}) EXPECT_FALSE(Dictation::languageSupported(no)) << no;
    EXPECT_NEAR(SpeechListener::levelFromDecibels(-40), 0.40, 0.01) << "an amplitude of 0.01";
    EXPECT_FLOAT_EQ(SpeechListener::levelFromDecibels(20 * std::log10(1.0 / 22)), 1.0f);
    EXPECT_FLOAT_EQ(SpeechListener::levelFromDecibels(0), 1.0f);
}
