#include "platform/SpeechListener.hpp"

#include <gst/gst.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "platform/LateLibrary.hpp"
#include "platform/MainQueue.hpp"
#include "platform/Trace.hpp"

namespace tarvish {

namespace {

// The acoustic model pocketsphinx loads by default (Debian's pocketsphinx-en-us).
constexpr const char* acousticModel = "/usr/share/pocketsphinx/model/en-us/en-us";

// pocketsphinx writes its whole configuration table and its progress to standard error each
// time a recogniser is made; its log goes nowhere instead (GStreamer's messages still say what
// went wrong). The library the plugin logs through is this one, loaded once for the process.
void quietRecogniser() {
    static const bool done = [] {
        void (*setLogFile)(FILE*) = nullptr;
        LateLibrary("libsphinxbase.so.3", "dictation").get("err_set_logfp", setLogFile);
        if (setLogFile) setLogFile(nullptr);
        return true;
    }();
    (void)done;
}

// Whether the source autoaudiosrc chose is a device: it holds one element, made by a factory
// that is not one of the test sources it falls back to (audiotestsrc playing silence, fakesrc).
bool realMicrophone(GstElement* autoSource) {
    if (!GST_IS_BIN(autoSource)) return true;
    bool device = false;
    int children = 0;
    GstIterator* it = gst_bin_iterate_elements(GST_BIN(autoSource));
    GValue item = G_VALUE_INIT;
    while (gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
        auto* child = GST_ELEMENT(g_value_get_object(&item));
        ++children;
        GstElementFactory* factory = child ? gst_element_get_factory(child) : nullptr;
        const std::string name = factory ? GST_OBJECT_NAME(factory) : "";
        if (!name.empty() && name != "audiotestsrc" && name != "fakesrc") device = true;
        g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(it);
    return children > 0 && device;
}

}  // namespace

struct SpeechListener::Run {
    GstElement* pipeline = nullptr;
    guint watch = 0;
    Events events;
    bool over = false;
    Timer giveUp;  // after stop(): the final phrase is waited for this long at most

    // Reports the end once and takes the pipeline down.
    void end(std::optional<std::string> failure) {
        if (over) return;
        over = true;
        if (pipeline) gst_element_set_state(pipeline, GST_STATE_NULL);
        if (events.ended) events.ended(std::move(failure));
    }
    ~Run() {
        if (watch) g_source_remove(watch);
        if (pipeline) {
            gst_element_set_state(pipeline, GST_STATE_NULL);
            gst_object_unref(pipeline);
        }
    }
};

SpeechListener::SpeechListener() = default;
SpeechListener::~SpeechListener() { run_.reset(); }

bool SpeechListener::running() const { return run_ && !run_->over; }

float SpeechListener::levelFromDecibels(double rmsDb) {
    const double amplitude = std::pow(10.0, rmsDb / 20);
    return static_cast<float>(std::min(1.0, std::pow(22 * amplitude, 0.6)));
}

void SpeechListener::start(Events events, const Options& options) {
    gst_init(nullptr, nullptr);  // the first call sets GStreamer up; later ones return at once
    run_.reset();
    auto run = std::make_shared<Run>();
    run->events = std::move(events);
    run_ = run;
    auto fail = [run](const char* sentence) {
        std::weak_ptr<Run> weak = run;
        MainQueue::post([weak, sentence] {
            if (auto r = weak.lock()) r->end(std::string(sentence));
        });
    };

    std::error_code ec;
    quietRecogniser();
    GstElement* recogniser = gst_element_factory_make("pocketsphinx", nullptr);
    const bool modelMissing = (options.languageModel && !std::filesystem::is_regular_file(*options.languageModel, ec)) ||
                              (options.dictionary && !std::filesystem::is_regular_file(*options.dictionary, ec));
    if (!recogniser || !std::filesystem::is_directory(acousticModel, ec) || modelMissing) {
        if (recogniser) gst_object_unref(recogniser);
        trace("dictation: pocketsphinx or its English model is missing");
        return fail(unavailable);
    }
    if (options.languageModel) g_object_set(recogniser, "lm", options.languageModel->c_str(), nullptr);
    if (options.dictionary) g_object_set(recogniser, "dict", options.dictionary->c_str(), nullptr);

    GstElement* pipeline = gst_pipeline_new("dictation");
    run->pipeline = pipeline;
    GstElement* source = nullptr;
    GstElement* parse = nullptr;
    if (options.wavFile) {
        source = gst_element_factory_make("filesrc", nullptr);
        parse = gst_element_factory_make("wavparse", nullptr);
        if (source) g_object_set(source, "location", options.wavFile->c_str(), nullptr);
    } else {
        source = gst_element_factory_make("autoaudiosrc", nullptr);
    }
    GstElement* convert = gst_element_factory_make("audioconvert", nullptr);
    GstElement* resample = gst_element_factory_make("audioresample", nullptr);
    GstElement* level = gst_element_factory_make("level", nullptr);
    GstElement* filter = gst_element_factory_make("capsfilter", nullptr);
    GstElement* sink = gst_element_factory_make("fakesink", nullptr);
    if (!source || (options.wavFile && !parse) || !convert || !resample || !level || !filter || !sink) {
        for (GstElement* e : {source, parse, convert, resample, level, filter, sink, recogniser})
            if (e) gst_object_unref(e);
        trace("dictation: a GStreamer element is missing");
        return fail(unavailable);
    }
    GstCaps* caps = gst_caps_from_string("audio/x-raw,format=S16LE,rate=16000,channels=1");
    g_object_set(filter, "caps", caps, nullptr);
    gst_caps_unref(caps);
    gst_bin_add_many(GST_BIN(pipeline), source, convert, resample, level, filter, recogniser, sink, nullptr);
    if (parse) gst_bin_add(GST_BIN(pipeline), parse);
    bool linked = parse ? gst_element_link_many(source, parse, convert, nullptr) : gst_element_link(source, convert);
    linked = linked && gst_element_link_many(convert, resample, level, filter, recogniser, sink, nullptr);
    if (!linked) return fail(unreadable);

    GstBus* bus = gst_element_get_bus(pipeline);
    auto* held = new std::weak_ptr<Run>(run);
    run->watch = gst_bus_add_watch_full(
        bus, G_PRIORITY_DEFAULT,
        [](GstBus*, GstMessage* message, gpointer data) -> gboolean {
            auto r = static_cast<std::weak_ptr<Run>*>(data)->lock();
            if (!r || r->over) return G_SOURCE_CONTINUE;
            switch (GST_MESSAGE_TYPE(message)) {
                case GST_MESSAGE_ELEMENT: {
                    const GstStructure* s = gst_message_get_structure(message);
                    if (gst_structure_has_name(s, "pocketsphinx")) {
                        const char* text = gst_structure_get_string(s, "hypothesis");
                        gboolean final = FALSE;
                        gst_structure_get_boolean(s, "final", &final);
                        if (r->events.heard) r->events.heard(text ? text : "", final);
                    } else if (gst_structure_has_name(s, "level") && r->events.level) {
                        const GValue* list = gst_structure_get_value(s, "rms");
                        if (list && G_VALUE_HOLDS(list, G_TYPE_VALUE_ARRAY)) {
                            G_GNUC_BEGIN_IGNORE_DEPRECATIONS
                            auto* array = static_cast<GValueArray*>(g_value_get_boxed(list));
                            if (array && array->n_values > 0)
                                r->events.level(levelFromDecibels(g_value_get_double(g_value_array_get_nth(array, 0))));
                            G_GNUC_END_IGNORE_DEPRECATIONS
                        }
                    }
                    break;
                }
                case GST_MESSAGE_EOS:
                    r->end(std::nullopt);
                    break;
                case GST_MESSAGE_ERROR: {
                    GError* error = nullptr;
                    gchar* debug = nullptr;
                    gst_message_parse_error(message, &error, &debug);
                    // The audio came in a form the chain can't turn into what the recogniser takes.
                    const bool caps = (error && error->domain == GST_STREAM_ERROR &&
                                       (error->code == GST_STREAM_ERROR_FORMAT || error->code == GST_STREAM_ERROR_WRONG_TYPE)) ||
                                      (error && error->domain == GST_CORE_ERROR && error->code == GST_CORE_ERROR_NEGOTIATION) ||
                                      (debug && std::string(debug).find("not-negotiated") != std::string::npos);
                    trace(std::string("dictation: ") + (error ? error->message : "GStreamer error"));
                    if (error) g_error_free(error);
                    g_free(debug);
                    r->end(std::string(caps ? unreadable : noMicrophone));
                    break;
                }
                default:
                    break;
            }
            return G_SOURCE_CONTINUE;
        },
        held, [](gpointer data) { delete static_cast<std::weak_ptr<Run>*>(data); });
    gst_object_unref(bus);
    // autoaudiosrc picks its device on the way to READY. When no device opens it plays silence
    // from a stand-in with only a warning, and Speak would listen for ever: that is no microphone.
    if (!options.wavFile) {
        const bool ready = gst_element_set_state(pipeline, GST_STATE_READY) != GST_STATE_CHANGE_FAILURE;
        if (ready && !realMicrophone(source)) {
            trace("dictation: no audio input device, only a silent stand-in");
            return fail(noMicrophone);
        }
    }
    if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        // The bus carries the reason; without one it was the source that would not start.
        std::weak_ptr<Run> weak = run;
        MainQueue::post([weak] {
            if (auto r = weak.lock()) r->end(std::string(noMicrophone));
        });
    }
}

void SpeechListener::stop() {
    if (!run_ || run_->over || !run_->pipeline) return;
    gst_element_send_event(run_->pipeline, gst_event_new_eos());
    std::weak_ptr<Run> weak = run_;
    run_->giveUp = MainQueue::after(finalWait, [weak] {
        if (auto r = weak.lock()) r->end(std::nullopt);
    });
}

}  // namespace tarvish
