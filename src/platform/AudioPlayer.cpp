/*
 * Plays a file through a pipeline owned by a shared pointer, while the bus watch holds only a weak
 * one. play() pauses the pipeline to learn its length, adds the watch, starts it and only then
 * stores it in current_, so a failure on the way lets the local pointer clean up. The watch marks
 * the end, which playing() reads.
 */
#include "platform/AudioPlayer.hpp"

#include <gst/gst.h>

#include <cstdlib>

#include "platform/Trace.hpp"

namespace tarvish {

struct AudioPlayer::Pipeline {
    GstElement* bin = nullptr;
    guint watch = 0;
    bool ended = false;
    // The watch goes first so that no message arrives during teardown. GStreamer requires an
    // element to be in the NULL state before its last reference is dropped.
    ~Pipeline() {
        if (watch) g_source_remove(watch);
        if (bin) {
            gst_element_set_state(bin, GST_STATE_NULL);
            gst_object_unref(bin);
        }
    }
};

namespace {

// The sink the sound goes to: the test's pipeline when one is named, else the desktop's output.
GstElement* makeSink() {
    if (const char* description = std::getenv("TARVISH_AUDIO_SINK"); description && *description) {
        GError* error = nullptr;
        // TRUE gives the bin outer pads for its unlinked ones, so that playbin can connect to it.
        GstElement* sink = gst_parse_bin_from_description(description, TRUE, &error);
        if (error) {
            trace(std::string("audio: the sink pipeline can't be made: ") + error->message);
            g_error_free(error);
        }
        return sink;
    }
    return gst_element_factory_make("autoaudiosink", nullptr);
}

}  // namespace

AudioPlayer::AudioPlayer() = default;
AudioPlayer::~AudioPlayer() { stop(); }

void AudioPlayer::stop() { current_.reset(); }

bool AudioPlayer::playing() const { return current_ && !current_->ended; }

double AudioPlayer::play(const std::string& path) {
    gst_init(nullptr, nullptr);  // the first call sets GStreamer up; later ones return at once
    stop();
    GstElement* playbin = gst_element_factory_make("playbin", nullptr);
    GstElement* sink = makeSink();
    if (!playbin || !sink) {
        if (playbin) gst_object_unref(playbin);
        if (sink) gst_object_unref(sink);
        trace("audio: GStreamer's playbin or audio sink is missing");
        return 0;
    }
    // Until the sink is handed to playbin, each early return must release both elements by hand;
    // later the Pipeline's destructor does it.
    gchar* uri = gst_filename_to_uri(path.c_str(), nullptr);
    if (!uri) {
        gst_object_unref(playbin);
        gst_object_unref(sink);
        return 0;
    }
    // Only the sound: no video or subtitles are looked for.
    g_object_set(playbin, "uri", uri, "audio-sink", sink, "flags", 0x2, nullptr);
    g_free(uri);
    auto pipeline = std::make_shared<Pipeline>();
    pipeline->bin = playbin;

    // The length is known once the file has prerolled.
    gst_element_set_state(playbin, GST_STATE_PAUSED);
    GstState state = GST_STATE_NULL;
    // Pausing finishes on other threads, so this blocks the caller for up to prerollSeconds. After
    // a timeout the state is not PAUSED, and the check below gives up.
    auto changed = gst_element_get_state(playbin, &state, nullptr, static_cast<GstClockTime>(prerollSeconds * GST_SECOND));
    gint64 length = 0;
    if (changed == GST_STATE_CHANGE_FAILURE || state != GST_STATE_PAUSED ||
        !gst_element_query_duration(playbin, GST_FORMAT_TIME, &length) || length <= 0) {
        trace("audio: can't play " + path);
        return 0;
    }

    GstBus* bus = gst_element_get_bus(playbin);
    std::weak_ptr<Pipeline> weak = pipeline;
    // A strong reference here would keep the pipeline alive through its own watch. The copy is on
    // the heap because the callback takes a plain pointer, and it is deleted with the watch.
    auto* held = new std::weak_ptr<Pipeline>(weak);
    pipeline->watch = gst_bus_add_watch_full(
        bus, G_PRIORITY_DEFAULT,
        [](GstBus*, GstMessage* message, gpointer data) -> gboolean {
            auto p = static_cast<std::weak_ptr<Pipeline>*>(data)->lock();
            if (!p) return G_SOURCE_REMOVE;
            if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS || GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
                p->ended = true;
                gst_element_set_state(p->bin, GST_STATE_NULL);
            }
            // The watch stays after the end too, because the destructor removes it by its id.
            return G_SOURCE_CONTINUE;
        },
        held, [](gpointer data) { delete static_cast<std::weak_ptr<Pipeline>*>(data); });
    gst_object_unref(bus);
    if (gst_element_set_state(playbin, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) return 0;
    current_ = pipeline;
    // GStreamer counts nanoseconds; the cast comes before the division to keep the fraction, so
    // 2500000000 gives 2.5.
    return static_cast<double>(length) / GST_SECOND;
}

}  // namespace tarvish
