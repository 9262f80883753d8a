#pragma once
// TranscriptTail follows the newest transcript of an attached session and feeds each complete
// new line to the core script. Owned by AppState (tails by session id). This is the part the
// central state needs; the transcript-tail work fills in the following. Main thread.
#include <string>

namespace tarvish {

class TranscriptTail {
public:
    explicit TranscriptTail(std::string file) : file(std::move(file)) {}
    virtual ~TranscriptTail() = default;
    const std::string file;  // the transcript followed
    // Stops following (detaching).
    virtual void stop() {}
};

}  // namespace tarvish
