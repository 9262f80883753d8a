/*
 * Turns the phrases a speech listener recognises into one growing text and passes it to the
 * caller's callbacks. A session begins with start, which resets the text; heard then updates it
 * phrase by phrase, and finish delivers it after a short wait. When the replaceable backend
 * supplies a start or finish function, that call goes there and leaves the state here untouched.
 */
#include "sessions/Dictation.hpp"

#include <glib.h>

#include <cstdlib>

#include "platform/SpeechListener.hpp"

namespace tarvish {

Dictation& Dictation::shared() {
    static Dictation instance;
    return instance;
}

Dictation::Dictation() : listener_(std::make_unique<SpeechListener>()) {}
Dictation::~Dictation() = default;

bool Dictation::languageSupported(const std::string& name) {
    // Matches by prefix, so "en_GB.UTF-8" and "C.UTF-8" pass while "de_DE.UTF-8" does not.
    return name == "C" || name == "POSIX" || name.rfind("C.", 0) == 0 || name.rfind("en", 0) == 0;
}

bool Dictation::listening() const { return listener_->running(); }

void Dictation::heard(const std::string& phrase, bool final) {
    if (final) {
        // Final phrases accumulate, whereas a partial one replaces the last: "open the" plus
        // partial "file" shows "open the file".
        if (!phrase.empty()) finals_ += (finals_.empty() ? "" : " ") + phrase;
        partial_.clear();
    } else {
        partial_ = phrase;
    }
    std::string shown = finals_;
    if (!partial_.empty()) shown += (shown.empty() ? "" : " ") + partial_;
    // A partial confirmed word for word leaves the text unchanged, so the callback is not
    // repeated.
    if (shown == text_) return;
    text_ = shown;
    if (onText_) onText_(text_);
}

void Dictation::start(OnText onText, OnLevel onLevel, OnEnd onEnd) {
    if (backend.start) {
        backend.start(std::move(onText), std::move(onLevel), std::move(onEnd));
        return;
    }
    onText_ = std::move(onText);
    onLevel_ = std::move(onLevel);
    onEnd_ = std::move(onEnd);
    text_.clear();
    finals_.clear();
    partial_.clear();
    // A delivery still waiting from an earlier finish would otherwise hand over this session's
    // text.
    delivery_.cancel();
    // The first language the user reads: the recogniser knows English only.
    const char* const* languages = g_get_language_names();
    if (!languageSupported(languages && languages[0] ? languages[0] : "C")) {
        // Posted with its own copy of the callback, so a later start cannot swap it.
        MainQueue::post([end = onEnd_] {
            if (end) end(TarvishError(notEnglish));
        });
        return;
    }
    SpeechListener::Options options;
    if (const char* wav = std::getenv("TARVISH_DICTATION_SOURCE"); wav && *wav) options.wavFile = wav;
    if (const char* lm = std::getenv("TARVISH_DICTATION_LM"); lm && *lm) options.languageModel = lm;
    if (const char* dict = std::getenv("TARVISH_DICTATION_DICT"); dict && *dict) options.dictionary = dict;
    SpeechListener::Events events;
    events.heard = [this](const std::string& phrase, bool final) { heard(phrase, final); };
    events.level = [this](float level) {
        if (onLevel_) onLevel_(level);
    };
    // A normal end (the user finished, or a file ran out) is not reported.
    events.ended = [this](std::optional<std::string> failure) {
        if (failure && onEnd_) onEnd_(TarvishError(*failure));
    };
    listener_->start(std::move(events), options);
}

void Dictation::finish(OnFinal done) {
    if (backend.finish) {
        backend.finish(std::move(done));
        return;
    }
    // End of stream: the recogniser gives its last phrase while the delivery waits.
    listener_->stop();
    delivery_ = MainQueue::after(deliverAfter, [this, done = std::move(done)] {
        // Reads the text when the wait ends, so phrases heard meanwhile are included.
        if (done) done(text_);
    });
}

}  // namespace tarvish
