#pragma once
// ArtifactSheet decides what the artifact sheet over a session may show and how its web view
// behaves: which files qualify (pages, pictures, documents and videos inside an open project,
// by the privacy rule, or in a temporary folder), the sheet's icon and title, and which clicked
// links stay in the sheet. The sheet itself is bar/views/ArtifactSheetView; the session's bar
// controller and the phone ask the same rule. Pure functions except shows(), which reads the
// file system; main thread.
#include <functional>
#include <optional>
#include <string>

namespace tarvish {

namespace ArtifactSheet {

// The hosts whose pages a clicked link may open inside the sheet (Claude's web app and the
// account sign-in pages it sends people to); every other clicked web link goes to the browser.
inline constexpr const char* claudeHost = "claude.ai";
inline constexpr const char* googleSignInHost = "accounts.google.com";
inline constexpr const char* appleSignInHost = "appleid.apple.com";

// A web request the sheet makes gives up after this long.
inline constexpr double loadTimeoutSeconds = 60;
inline constexpr const char* userAgent =
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/18.0 "
    "Safari/605.1.15";

// The standardised path begins with /tmp/, /private/tmp/, /var/folders/ or /private/var/folders/.
bool isTemp(const std::string& path);
// Whether the application may look into a real path: it lies in an open project the privacy
// rule allows.
using MayLook = std::function<bool(const std::string& realPath)>;
// A shown kind of file (by the lower-cased extension of the path as given) that exists and
// whose real path (every symbolic link resolved, so a link cannot reach further) mayLook
// allows, or lies in a temporary folder.
bool shows(const std::string& path, const MayLook& mayLook);

// What the sheet loads for a viewer value: a web address as it is, a path as a file URI of
// its real path. Empty for a value that is neither.
std::string loadUri(const std::string& viewer);
// The header's symbol ("photo", "doc.richtext", "play.rectangle", else "macwindow") and title
// (the file's name, or "Artifact" for a web address), for a viewer value.
std::string icon(const std::string& viewer);
std::string title(const std::string& viewer);

// Whether a link to this host may open inside the sheet (exact, case-sensitive; a sub-domain
// of Claude's host counts).
bool staysInSheet(const std::string& host);

// The sheet's decision for one navigation of its web view.
enum class Decision { allow, openInBrowser };
// clickedLink: the user clicked a link (every other navigation is allowed). uri: where the
// link goes (empty when it has none). loaded: what the sheet was last told to load.
Decision decide(bool clickedLink, const std::string& uri, const std::string& loaded);

}  // namespace ArtifactSheet
}  // namespace tarvish
