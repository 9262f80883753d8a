#pragma once
// ArtifactSheet decides which files the artifact sheet may show over a session: pages,
// pictures, documents and videos inside an open project (privacy rule), or temporary files.
// The sheet itself is a view of the bar's work. Main thread (it reads the state's sessions).
#include <string>

namespace tarvish {

class AppState;

namespace ArtifactSheet {

// The standardised path begins with /tmp/, /private/tmp/, /var/folders/ or /private/var/folders/.
bool isTemp(const std::string& path);
// A shown kind of file (by lower-cased extension) that exists, and lies in an open project the
// privacy rule lets the application look into, or is temporary.
bool shows(const std::string& path, const AppState& app);

}  // namespace ArtifactSheet
}  // namespace tarvish
