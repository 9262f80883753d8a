/*
 * Takes a picture of part of the screen and hands it to the terminal. capture picks an unused file
 * name and asks the portal first; it falls back to gnome-screenshot only when the portal is
 * unavailable, so a cancelled portal dialog ends the capture. Both routes save to that same path
 * and report the path, an empty optional or an error. attach is a separate step that works from a
 * saved file.
 */
#include "actions/Screenshot.hpp"

#include <glib.h>
#include <sys/stat.h>

#include <cerrno>
#include <ctime>
#include <filesystem>
#include <memory>

#include "actions/ActionHost.hpp"
#include "platform/AtomicFile.hpp"
#include "platform/Background.hpp"
#include "platform/Clipboard.hpp"
#include "platform/MainQueue.hpp"
#include "platform/Paths.hpp"
#include "platform/ScreenCapture.hpp"
#include "platform/Shell.hpp"
#include "platform/Trace.hpp"

namespace tarvish::Screenshot {
namespace {

using Done = std::function<void(Result<std::optional<std::string>>)>;

constexpr const char* pasteKey = "\x16";  // Ctrl-V: Claude Code reads a picture from the clipboard
constexpr const char* noTool =
    "Tarvish can't take screenshots here: install xdg-desktop-portal or gnome-screenshot.";

bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// Moves the portal's picture to our file; it was made for this capture only.
bool takeOver(const std::string& uri, const std::string& path) {
    gchar* from = g_filename_from_uri(uri.c_str(), nullptr, nullptr);
    if (!from) return false;
    std::string source = from;
    g_free(from);
    if (::rename(source.c_str(), path.c_str()) == 0) return true;
    // EXDEV means the two paths are on different file systems, where rename cannot work, so the
    // picture is copied and the source removed. A source that cannot be removed still counts as
    // success, because the copy is complete.
    if (errno != EXDEV) return false;
    std::error_code ec;
    std::filesystem::copy_file(source, path, std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) return false;
    std::filesystem::remove(source, ec);
    return true;
}

void withTool(const std::string& path, Done done) {
    gchar* tool = g_find_program_in_path("gnome-screenshot");
    if (!tool) {
        // Posted instead of called directly, so done runs from the main queue here just as it does
        // after the tool has run.
        MainQueue::post([done = std::move(done)] { done(TarvishError(noTool)); });
        return;
    }
    std::string program = tool;
    g_free(tool);
    // The tool blocks until the user has picked an area, so it must stay off the main thread.
    // mutable lets the lambda move done onward.
    Background::run([program, path, done = std::move(done)]() mutable {
        // The exit status says nothing useful: a cancelled selection also ends with 0.
        Shell::runArgv({program, "-a", "-f", path}, std::nullopt, std::nullopt, {}, toolTimeoutSeconds);
        MainQueue::post([path, done = std::move(done)] {
            done(exists(path) ? std::optional<std::string>(path) : std::nullopt);
        });
    });
}

}  // namespace

std::string nextPath() {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
    // A second capture within the same second gets a number: finding the first one's file
    // would make a cancelled capture look like a taken one.
    std::string base = Paths::shots() + "/shot-" + stamp;
    std::string path = base + ".png";
    // With shot-X.png and shot-X-2.png present, the loop stops at shot-X-3.png.
    for (int n = 2; exists(path); ++n) path = base + "-" + std::to_string(n) + ".png";
    return path;
}

void capture(Done done) {
    std::string path = nextPath();
    std::error_code ec;
    std::filesystem::create_directories(Paths::shots(), ec);
    ScreenCapture::portal([path, done = std::move(done)](ScreenCapture::Outcome outcome, std::string uri) mutable {
        switch (outcome) {
            case ScreenCapture::Outcome::taken:
                if (takeOver(uri, path)) {
                    done(std::optional<std::string>(path));
                } else {
                    trace("screenshot: the portal's picture could not be kept");
                    // A picture that could not be kept reaches the caller as an empty result, like
                    // a cancel.
                    done(std::optional<std::string>());
                }
                return;
            case ScreenCapture::Outcome::cancelled:
                done(std::optional<std::string>());
                return;
            case ScreenCapture::Outcome::unavailable:
                withTool(path, std::move(done));
                return;
        }
    });
}

void attach(const std::string& path, ActionHost& host, bool claudeActive) {
    bool pasted = false;
    if (claudeActive) {
        auto file = AtomicFile::read(path);
        // The picture must be on the clipboard before the key is typed, because the key makes the
        // program in the terminal read it.
        if (file.state == AtomicFile::ReadState::ok && Clipboard::setPng(file.bytes).ok()) {
            host.typeKeys(pasteKey);
            pasted = true;
        }
    }
    if (!pasted) host.paste(path + " ");
    host.focus();
}

}  // namespace tarvish::Screenshot
