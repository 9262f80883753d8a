#pragma once
// ProjectIcons finds a project's own icon (an asset catalog's app icon, a web app's touch icon or
// favicon, a logo) and hands it to the phone's session list as a 96 × 96 PNG in base64.
//
// Every project file is someone else's: the walk follows no link (a linked file is no
// candidate), skips hidden entries and dependency and build folders, looks at 4,000 entries at
// most and five levels deep, and reads a candidate through SafeFile (a regular file of at most
// 2,000,000 bytes, never a FIFO or device). The walk and the decoding run on Background, once
// per path text for the life of the process: icon() answers "" until the answer is known, and
// `ready` fires on the main thread when it is, so the next push carries it. The privacy rule is
// asked first, on the caller's thread, and a refusal is remembered like any other answer.
//
// The cache is the main thread's; find(), score() and encode() are pure and run anywhere.
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>

#include <sigc++/sigc++.h>

namespace tarvish::ProjectIcons {

constexpr int entryLimit = 4000;
constexpr int deepest = 5;
constexpr long long largestFile = 2000000;
constexpr int side = 96;

// The icon of the project folder as known now: base64 PNG text, or "" (none, or not known yet).
// `mayLook` is the privacy rule for the folder. Main thread.
std::string icon(const std::string& path, const std::function<bool(const std::string&)>& mayLook);
// Fires on the main thread with a path whose icon became known (and is not empty).
sigc::signal<void(std::string)>& ready();

// The candidate's score (lower is better) by its lower-cased name and its path; none when it is
// not a candidate.
std::optional<int> score(const std::string& name, const std::string& path);
// The best candidate file under the folder, by the walk's rules; none when there is none.
std::optional<std::string> find(const std::string& folder);
// The image file as a 96 × 96 RGBA PNG (stretched to the square) in base64; none when it is not
// an image gdk-pixbuf decodes or cannot be read safely.
std::optional<std::string> encode(const std::string& file);

// Forgets every answer (tests).
void forget();

}  // namespace tarvish::ProjectIcons
