/*
 * Turns the growth of a JSON-lines file into events by polling. On each timer tick read() hands
 * copies of the path, offset and identity to a Background worker; readChunk() does the blocking
 * file work there and posts its Chunk to the main queue. There take() advances the offset, joins
 * the bytes to the unfinished line and passes complete lines to feed(), which asks the engine for
 * events. The tail's own state changes only in these main-queue steps, so it needs no lock.
 */
#include "sessions/TranscriptTail.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "core/CoreEngine.hpp"
#include "platform/Background.hpp"
#include "platform/JSONValue.hpp"
#include "platform/Paths.hpp"
#include "platform/Text.hpp"

namespace fs = std::filesystem;

namespace tarvish {

namespace {

// Reads what the file holds past `offset` (from its start when it shrank or is another file
// than `identity`), at most maxReadBytes. Blocking: Background only.
TranscriptTail::Chunk readChunk(const std::string& path, uint64_t offset,
                                std::optional<std::pair<dev_t, ino_t>> identity) {
    TranscriptTail::Chunk chunk;
    // A regular file only, opened without waiting: a FIFO or a device under a transcript's name
    // would hold the worker for good.
    struct stat st {};
    // Checked before opening, since opening a device can itself have effects, and again on the
    // descriptor, because the path may name another file by then.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return chunk;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return chunk;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return chunk;
    }
    // Returns before this point leave `opened` false, and take() then changes nothing, so a later
    // tick tries again from the same offset.
    chunk.opened = true;
    chunk.device = st.st_dev;
    chunk.inode = st.st_ino;
    const auto size = static_cast<uint64_t>(st.st_size);
    // Without an identity (no file when the tail started) nothing counts as replaced, and reading
    // goes on from the given offset.
    const bool replaced = identity && (identity->first != st.st_dev || identity->second != st.st_ino);
    // With offset 500 and size 300, reading restarts at 0 and takes 300 bytes; with size 500 there
    // is nothing new and the chunk stays empty.
    if (size < offset || replaced) {
        chunk.restart = true;
        offset = 0;
    }
    if (size > offset) {
        // A backlog of 10,000,000 bytes takes three ticks: 4,000,000, 4,000,000 and 2,000,000.
        const size_t want = static_cast<size_t>(std::min<uint64_t>(size - offset, TranscriptTail::maxReadBytes));
        chunk.bytes.resize(want);
        size_t got = 0;
        // pread may return less than asked, or 0 if the file shrank meanwhile; what was read is
        // kept, and the offset later moves by that amount only.
        while (got < want) {
            ssize_t n = ::pread(fd, chunk.bytes.data() + got, want - got, static_cast<off_t>(offset + got));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
        chunk.bytes.resize(got);
    }
    ::close(fd);
    return chunk;
}

}  // namespace

namespace {

// The transcript folder of a project folder; none when the script's answer is not one name (it
// may not lead elsewhere).
std::optional<std::string> transcriptFolder(const std::string& folder, CoreEngine& engine,
                                            const std::optional<std::string>& claudeDir) {
    const std::string name = engine.transcriptFolderName(folder);
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") return std::nullopt;
    return claudeDir.value_or(Paths::home() + "/.claude") + "/projects/" + name;
}

}  // namespace

std::optional<std::string> TranscriptTail::newest(const std::string& folder, CoreEngine& engine,
                                                  const std::optional<std::string>& claudeDir) {
    auto transcripts = transcriptFolder(folder, engine, claudeDir);
    return transcripts ? newestIn(*transcripts) : std::nullopt;
}

std::optional<std::string> TranscriptTail::ofChat(const std::string& folder, const std::string& chat, CoreEngine& engine,
                                                  const std::optional<std::string>& claudeDir) {
    if (chat.empty() || chat.find('/') != std::string::npos || chat == "." || chat == "..") return std::nullopt;
    auto transcripts = transcriptFolder(folder, engine, claudeDir);
    return transcripts ? std::optional(*transcripts + "/" + chat + ".jsonl") : std::nullopt;
}

std::optional<std::string> TranscriptTail::newestIn(const std::string& transcriptFolder) {
    std::error_code ec;
    const auto now = fs::file_time_type::clock::now();
    std::optional<std::string> best;
    fs::file_time_type bestTime{};
    // A folder that cannot be opened sets `ec` and yields an empty iteration, so the result is
    // none.
    for (const auto& entry : fs::directory_iterator(transcriptFolder, ec)) {
        std::error_code kindError;
        if (entry.path().extension() != ".jsonl" || !entry.is_regular_file(kindError)) continue;
        std::error_code timeError;
        const auto modified = entry.last_write_time(timeError);
        if (timeError) continue;
        if (std::chrono::duration<double>(now - modified).count() >= newestWithin) continue;
        if (!best || modified > bestTime) {
            best = entry.path().string();
            bestTime = modified;
        }
    }
    return best;
}

std::shared_ptr<TranscriptTail> TranscriptTail::start(std::string session, std::string file, CoreEngine& engine,
                                                      HookEvent onEvent) {
    std::shared_ptr<TranscriptTail> tail(
        new TranscriptTail(std::move(session), std::move(file), engine, std::move(onEvent)));
    // The tail owns the timer, so a strong pointer in its callback would keep the tail alive for
    // good.
    std::weak_ptr<TranscriptTail> weak = tail;
    tail->timer_ = MainQueue::every(interval, [weak] {
        if (auto t = weak.lock()) t->read();
    });
    return tail;
}

TranscriptTail::TranscriptTail(std::string session, std::string file_, CoreEngine& engine, HookEvent onEvent)
    : sid(std::move(session)), file(std::move(file_)), engine_(engine), onEvent_(std::move(onEvent)) {
    // Only what is written from now on: the size and identity of the file as it is now.
    struct stat st {};
    // If the file does not exist yet, the offset stays 0, so it is read from its first byte once
    // it appears.
    if (::stat(file.c_str(), &st) == 0) {
        offset_ = static_cast<uint64_t>(st.st_size);
        identity_ = std::make_pair(st.st_dev, st.st_ino);
    }
}

TranscriptTail::~TranscriptTail() { timer_.cancel(); }

void TranscriptTail::stop() {
    stopped_ = true;
    timer_.cancel();
}

void TranscriptTail::read() {
    // One read at a time: two from the same offset would deliver the same lines twice.
    if (stopped_ || reading_) return;
    reading_ = true;
    std::weak_ptr<TranscriptTail> weak = weak_from_this();
    Background::run([weak, path = file, offset = offset_, identity = identity_] {
        Chunk chunk = readChunk(path, offset, identity);
        MainQueue::post([weak, chunk = std::move(chunk)]() mutable {
            if (auto t = weak.lock()) t->take(std::move(chunk));
        });
    });
}

void TranscriptTail::take(Chunk chunk) {
    // Cleared before the early return; otherwise one failed open would block every later tick.
    reading_ = false;
    if (stopped_ || !chunk.opened) return;
    identity_ = std::make_pair(chunk.device, chunk.inode);
    if (chunk.restart) {
        // The file was rewritten or replaced: what was kept of the old one is not a line of it.
        offset_ = 0;
        partial_.clear();
    }
    // The offset also counts the unfinished line: "ab\ncd" moves it by 5, feeds "ab" and keeps
    // "cd"; a following "e\n" then completes "cde".
    offset_ += chunk.bytes.size();
    partial_ += chunk.bytes;
    size_t start = 0;
    for (size_t end; (end = partial_.find('\n', start)) != std::string::npos; start = end + 1) {
        feed(partial_.substr(start, end - start));
        // The event callback may have called stop(); the remaining lines are then dropped.
        if (stopped_) return;
    }
    partial_.erase(0, start);
}

void TranscriptTail::feed(const std::string& line) {
    // UTF-8 is repaired on whole lines, because a chunk may end in the middle of a character.
    for (const JSONValue& event : engine_.transcriptFeed(sid, Text::validUtf8(line)))
        if (onEvent_) onEvent_(sid, event);
}

}  // namespace tarvish
