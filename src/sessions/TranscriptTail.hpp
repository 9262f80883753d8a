#pragma once
// TranscriptTail follows the newest transcript of an attached session and feeds each complete
// new line to the core script. Owned by AppState (tails by session id). This is the part the
// central state needs; the transcript-tail work fills in the following. Main thread.
#include <memory>
#include <optional>
#include <string>

namespace tarvish {

class AppState;
class CoreEngine;
class Session;

class TranscriptTail {
public:
    TranscriptTail(std::weak_ptr<Session> session, std::string file, std::weak_ptr<AppState> app)
        : file(std::move(file)), session_(std::move(session)), app_(std::move(app)) {}
    virtual ~TranscriptTail() = default;
    const std::string file;  // the transcript followed
    // Stops following (detaching).
    virtual void stop() { stopped = true; }
    bool stopped = false;

    // The most recently modified ".jsonl" file, changed less than a day ago, in Claude Code's
    // project folder for `folder` (<claudeDir>/projects/<the script's transcriptFolderName>,
    // claudeDir by default ~/.claude); none when there is none.
    static std::optional<std::string> newest(const std::string& folder, CoreEngine& engine,
                                             const std::optional<std::string>& claudeDir = std::nullopt);

private:
    std::weak_ptr<Session> session_;
    std::weak_ptr<AppState> app_;
};

}  // namespace tarvish
