/*
 * Finds and plays recorded clips by category, and falls back to speech made by espeak-ng. play()
 * collects the category's clips that exist in some folder, picks one and hands it to the shared
 * player; if that gives no length, speakText() takes over. Speech is made on a background thread,
 * but the player is reached from there only by posting to the main queue.
 */
#include "windows/VoiceLines.hpp"

#include <glib.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "platform/AudioPlayer.hpp"
#include "platform/Background.hpp"
#include "platform/Crypto.hpp"
#include "platform/MainQueue.hpp"
#include "platform/Paths.hpp"
#include "platform/Shell.hpp"
#include "platform/Trace.hpp"

namespace tarvish::VoiceLines {
namespace fs = std::filesystem;
namespace {

// The executable's own folder counts as the first of the six.
constexpr int foldersAboveExecutable = 6;

struct Player {
    AudioPlayer audio;
    std::optional<std::string> last;
};

Player& player() {
    static Player p;
    return p;
}

bool exists(const std::string& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

// The fallback text spoken by espeak-ng into a WAV kept in the cache (text on standard input,
// never on the command line), then played like a clip.
double speakText(const std::string& text) {
    gchar* program = g_find_program_in_path("espeak-ng");
    if (!program) {
        trace("voice: no espeak-ng to speak the fallback");
        return 0;
    }
    std::string espeak = program;
    g_free(program);
    const std::string folder = std::string(g_get_user_cache_dir()) + "/tarvish/voice";
    // The file is named by the text's hash, so the same text finds its WAV again and another text
    // gets its own.
    const std::string wav = folder + "/" + Crypto::sha256Hex(text) + ".wav";
    if (exists(wav)) {
        player().audio.play(wav);
        return spokenLength(text);
    }
    Background::run([espeak, folder, wav, text] {
        std::error_code ec;
        fs::create_directories(folder, ec);
        // Written under another name and renamed when complete, so the exists() test above never
        // finds a half-made WAV under the final name.
        const std::string partial = wav + ".part";
        auto r = Shell::runArgv({espeak, "--stdin", "-w", partial}, std::nullopt, text, {}, 30);
        if (r.status != 0 || !exists(partial)) {
            trace("voice: espeak-ng could not speak the fallback");
            return;
        }
        fs::rename(partial, wav, ec);
        if (ec) return;
        MainQueue::post([wav] { player().audio.play(wav); });
    });
    // Returned before the WAV is made, so on a first run the sound starts later than the caller's
    // estimate begins.
    return spokenLength(text);
}

}  // namespace

std::vector<std::string> categoryNames() { return {"done", "needs", "broke", "live", "design", "flow", "tapped"}; }

std::optional<VoiceCategory> category(const std::string& name) {
    auto names = categoryNames();
    // The position in the list is the enum value, so both must keep the same order: "broke" is at
    // 2, which is VoiceCategory::broke.
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == name) return static_cast<VoiceCategory>(i);
    return std::nullopt;
}

VoiceCategory finished(const std::optional<std::string>& about) {
    if (about == "deploy") return VoiceCategory::live;
    if (about == "design") return VoiceCategory::design;
    return VoiceCategory::done;
}

std::vector<std::string> clips(VoiceCategory category) {
    // Clips for each category, indexed by the enum value; done has 5, giving "done-1" to "done-5".
    // A new category needs an entry here and in categoryNames().
    static const int counts[] = {5, 2, 1, 3, 2, 1, 1};
    const std::string name = categoryNames()[static_cast<std::size_t>(category)];
    std::vector<std::string> out;
    for (int i = 1; i <= counts[static_cast<int>(category)]; ++i) out.push_back(name + "-" + std::to_string(i));
    return out;
}

std::vector<std::string> folders() {
    std::vector<std::string> out{Paths::resources() + "/voice"};
    std::error_code ec;
    const fs::path exe = fs::weakly_canonical(Paths::executablePath(), ec);
    // Two levels up from the file: /usr/bin/tarvish gives /usr/share/tarvish/resources/voice.
    if (!exe.empty()) out.push_back((exe.parent_path().parent_path() / "share/tarvish/resources/voice").string());
    if (const char* repo = std::getenv("TARVISH_REPO"); repo && *repo) out.push_back(std::string(repo) + "/resources/voice");
    fs::path dir = exe.empty() ? fs::path() : exe.parent_path();
    // The parent of "/" is "/" itself, so near the root it is the counter that ends the loop.
    for (int i = 0; i < foldersAboveExecutable && !dir.empty(); ++i) {
        out.push_back((dir / "resources/voice").string());
        dir = dir.parent_path();
    }
    return out;
}

std::optional<std::string> file(const std::string& name) {
    for (const auto& folder : folders())
        if (std::string path = folder + "/" + name + ".mp3"; exists(path)) return path;
    return std::nullopt;
}

double play(VoiceCategory category, const std::optional<std::string>& fallback) {
    std::vector<std::string> names;
    for (const auto& name : clips(category))
        if (file(name)) names.push_back(name);
    auto& p = player();
    // With a single clip the last one stays, as removing it would leave nothing to play. A last
    // clip from another category isn't in the list, so nothing is removed.
    if (names.size() >= 2 && p.last) std::erase(names, *p.last);
    if (!names.empty()) {
        const std::string name = names[static_cast<std::size_t>(g_random_int_range(0, static_cast<gint32>(names.size())))];
        if (auto path = file(name)) {
            p.last = name;
            // A length of 0 counts as not played and falls through to the spoken text.
            if (double length = p.audio.play(*path); length > 0) return length;
        }
    }
    if (!fallback || fallback->empty()) return 0;
    return speakText(*fallback);
}

std::optional<std::string> lastLine() { return player().last; }

double say(const std::string& text) { return speakText(text); }

}  // namespace tarvish::VoiceLines
