#pragma once
// Grab holds what a piece of picked text can lead to outside the terminal, for the select
// overlay and the chat's bubble grab alike: the link or file it names (openTarget), the guests
// a selection may be shared with (shareTargets), and sharing the text from the pointer
// (shareAtPointer). Main thread.
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tarvish {

class Session;

namespace Grab {

// What Open hands to the desktop: a web address, or a file or folder by its absolute path.
struct Target {
    std::string uri;   // http(s) address or file URI
    std::string path;  // the file's absolute path; empty for a web address
    bool operator==(const Target&) const = default;
};

// The outside world a target is checked against (the real one unless a test gives another).
struct Looks {
    std::string home;                                            // "~" expands to it
    std::function<bool(const std::string& path)> mayLook;        // the privacy rule
    std::function<bool(const std::string& path)> exists;
};

// Kind "url": an http or https address; kind "path": an existing file or folder the user may
// look at, a relative path taken from `cwd` (none without a folder); anything else: none.
std::optional<Target> openTarget(const std::string& kind, const std::string& text,
                                 const std::optional<std::string>& cwd, const Looks& looks);
// The same for a session: its folder and the given privacy rule.
std::optional<Target> openTarget(const std::string& kind, const std::string& text, const Session* session,
                                 std::function<bool(const std::string& path)> mayLook);

// The Share menu: the room's guests in order, then each of chatgpt, grok and gemini not already
// there whose provider has a key.
std::vector<std::string> shareTargets(const std::vector<std::string>& room,
                                      const std::function<bool(const std::string& provider)>& hasKey,
                                      const std::function<std::string(const std::string& guest)>& providerOf,
                                      const std::function<std::string(const std::string& provider)>& chosen);
// The same for a session's chat; empty without a session.
std::vector<std::string> shareTargets(const Session* session);

// Offers the text for sharing (copy, save as a file, email) at the pointer. The views register
// the popover that does it; without one nothing opens.
void shareAtPointer(const std::string& text);
extern std::function<void(const std::string& text)> pointerShare;

}  // namespace Grab
}  // namespace tarvish
