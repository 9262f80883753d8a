#include "sessions/TranscriptTail.hpp"

#include <chrono>
#include <filesystem>

#include "app/Paths.hpp"
#include "core/CoreEngine.hpp"

namespace tarvish {

namespace {
constexpr std::chrono::hours newestWithin{24};
}

std::optional<std::string> TranscriptTail::newest(const std::string& folder, CoreEngine& engine,
                                                  const std::optional<std::string>& claudeDir) {
    namespace fs = std::filesystem;
    const std::string name = engine.transcriptFolderName(folder);
    if (name.empty()) return std::nullopt;
    const fs::path dir = fs::path(claudeDir.value_or(Paths::home() + "/.claude")) / "projects" / name;
    std::error_code ec;
    std::optional<fs::path> best;
    fs::file_time_type bestTime{};
    const auto cutoff = fs::file_time_type::clock::now() - newestWithin;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().extension() != ".jsonl" || !it->is_regular_file(ec)) continue;
        auto when = it->last_write_time(ec);
        if (ec || when < cutoff) continue;
        if (!best || when > bestTime) best = it->path(), bestTime = when;
    }
    if (!best) return std::nullopt;
    return best->string();
}

}  // namespace tarvish
