// Whether Claude's last turn ended on a failed step: read once from the transcript's end, with
// no parser and no cache (the when-done voice asks it once per stop).
#include "transcript/ChatLog.hpp"
#include "platform/SafeFile.hpp"
#include "platform/Text.hpp"

namespace tarvish::ChatLog {

namespace {

// The file's last `tailBytes` bytes; none when it cannot be read or is not a regular file.
std::optional<std::string> readTail(const std::string& path, std::uint64_t tailBytes) {
    auto read = SafeFile::readTail(path, static_cast<std::size_t>(tailBytes), SafeFile::Links::follow);
    if (!read.ok()) return std::nullopt;
    return std::move(read.bytes);
}

}  // namespace

bool lastTurnEndedInFailure(const std::string& path, const Test& failed, std::uint64_t tailBytes) {
    auto bytes = readTail(path, tailBytes);
    if (!bytes) return false;
    const std::string text = Text::isValidUtf8(*bytes) ? std::move(*bytes) : Text::validUtf8(*bytes);
    bool verdict = false;
    std::string_view rest(text);
    while (!rest.empty()) {
        auto end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        // Only user records count; anything else needs no parse.
        if (line.empty() || (line.find("\"user\"") == std::string_view::npos && line.find("\\u") == std::string_view::npos))
            continue;
        auto r = TranscriptRecord::read(line);
        if (!r || r->type != "user" || r->isSidechain || r->isMeta) continue;
        if (r->messageText) {
            verdict = verdict && isHarness(*r->messageText);
        } else if (r->messageList) {
            for (const auto& block : r->blocks) {
                if (block.type == "tool_result")
                    verdict = block.isError == true && failed && failed(resultText(block.content));
                else if (block.type == "text")
                    verdict = verdict && isHarness(block.text.value_or(""));
            }
        }
    }
    return verdict;
}

}  // namespace tarvish::ChatLog
