#pragma once
// TranscriptTail follows the transcript of a Claude Code run in an outside terminal (a session
// with a `detached` target) and turns its new lines into hook events: every 0.4 s it reads what
// was appended, hands each complete line to the core script's transcript reader, and sends the
// events it returns to the callback it was started with. The application sends them down the
// road of the socket's hook notices: the core script gets them, a "Stop" tells the notifier, a
// "UserPromptSubmit" dismisses the question of Claude's that the session's bar shows (the user
// answered in the terminal instead), and so on.
//
// A file that shrank or was replaced (another inode) is read again from its start, and bytes
// kept from the old file are dropped. Only lines written after the tail started are read.
//
// Owned by its Session (`tail`); the application starts it when it attaches the session and
// stops it when it detaches it or goes (the engine it is given must outlive every tail not yet
// stopped). The timer runs on the main thread; the file is read on Background, at most
// 4,000,000 bytes per tick.
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/MainQueue.hpp"

namespace tarvish {

class CoreEngine;
class JSONValue;

class TranscriptTail : public std::enable_shared_from_this<TranscriptTail> {
public:
    static constexpr double interval = 0.4;               // seconds between ticks
    static constexpr size_t maxReadBytes = 4'000'000;      // per tick; a backlog takes more ticks
    static constexpr double newestWithin = 86400;          // seconds: transcripts older are left

    // The transcript to follow for a project folder: the newest ".jsonl" file modified within
    // the last day in the folder's transcript folder (<claudeDir>/projects/<name>, the name from
    // the core script; claudeDir by default ~/.claude). Main thread (it asks the core script);
    // lists one folder.
    static std::optional<std::string> newest(const std::string& folder, CoreEngine& engine,
                                             const std::optional<std::string>& claudeDir = std::nullopt);
    // The transcript of one chat of a project folder, <claudeDir>/projects/<name>/<chat>.jsonl,
    // whether it exists yet or not; none when the script names no folder. Main thread.
    static std::optional<std::string> ofChat(const std::string& folder, const std::string& chat, CoreEngine& engine,
                                             const std::optional<std::string>& claudeDir = std::nullopt);
    // The same within a given transcript folder; any thread.
    static std::optional<std::string> newestIn(const std::string& transcriptFolder);

    // Where the events go: one event of the session, as a hook notice would bring it.
    using HookEvent = std::function<void(const std::string& sessionId, const JSONValue& event)>;

    // Starts following `file` from its current end, for the session `session`: each new line is
    // read by the core script of `engine`, each event it returns goes to `onEvent`.
    static std::shared_ptr<TranscriptTail> start(std::string session, std::string file, CoreEngine& engine,
                                                 HookEvent onEvent);
    ~TranscriptTail();
    TranscriptTail(const TranscriptTail&) = delete;
    TranscriptTail& operator=(const TranscriptTail&) = delete;

    const std::string sid;   // the session the events belong to
    const std::string file;  // the transcript followed

    // One tick (the timer calls it): reads what was appended since the last one.
    void read();
    // Stops following (detaching). A read under way is dropped.
    void stop();

    uint64_t offset() const { return offset_; }
    // A read is under way on Background (tests wait for it).
    bool reading() const { return reading_; }

    // What one read found (internal; made on Background).
    struct Chunk {
        bool opened = false;
        bool restart = false;  // the file shrank or was replaced: read from its start
        dev_t device = 0;
        ino_t inode = 0;
        std::string bytes;
    };

private:
    TranscriptTail(std::string session, std::string file, CoreEngine& engine, HookEvent onEvent);
    void take(Chunk chunk);
    void feed(const std::string& line);

    CoreEngine& engine_;
    HookEvent onEvent_;
    uint64_t offset_ = 0;
    std::string partial_;  // bytes after the last line end, waiting for the rest of their line
    std::optional<std::pair<dev_t, ino_t>> identity_;  // the file read so far
    bool reading_ = false;
    bool stopped_ = false;
    Timer timer_;
};

}  // namespace tarvish
