#pragma once
// EditorAddon keeps the Tarvish add-on (resources/tarvish-editor.vsix) installed in Cursor and
// VS Code: once per launch it compares what each present editor has with the packaged add-on and
// installs it through the editor's own command-line tool when the editor has none, an older one,
// or another build of the same version. A newer add-on and an absent editor are left alone.
// Reports only to the trace log. Stateless but for one stamp per editor in Defaults (the hash of
// the add-on last installed or found up to date there). ensure() runs on Background.
#include <optional>
#include <string>
#include <vector>

namespace tarvish {

class Defaults;

namespace EditorAddon {

struct Editor {
    std::string name;                  // display name, part of the stamp key
    std::vector<std::string> clis;     // where its command-line tool is installed, in order
    std::string program;               // its command-line tool's name on the search path
    std::string extensions;            // its extensions folder
};

// The packaged add-on: its version (extension/package.json) and the SHA-256 of the file.
struct Packaged {
    std::string version;
    std::string hash;
};

struct Plan {
    enum class Kind { install, noEditor, upToDate };
    Kind kind = Kind::upToDate;
    bool force = false;  // reinstall over the same version
    std::string why;     // for the trace line
    bool operator==(const Plan&) const = default;
    static Plan install(bool force, std::string why) { return {Kind::install, force, std::move(why)}; }
    static Plan noEditor() { return {Kind::noEditor, false, {}}; }
    static Plan upToDate() { return {Kind::upToDate, false, {}}; }
    // install(force: false, why: "missing"), noEditor, upToDate
    std::string describe() const;
};

// Cursor, then VS Code; the extensions folders under `home`.
std::vector<Editor> editors(const std::string& home);
// The editor's command-line tool when it is an executable file: its known places first, else
// the login shell's search path. Blocking (Background).
std::optional<std::string> cliOf(const Editor& editor);
// The packaged add-on, or none when its version cannot be read. Blocking (runs unzip).
std::optional<Packaged> bundled(const std::string& vsix);
// The versions of the add-on in an extensions folder ("tarvish.tarvish-<version>"), listing order.
std::vector<std::string> installedVersions(const std::string& folder);
// a is numerically lower than b ("0.1.9" < "0.1.10"; "1.0" == "1.0.0"; a non-number piece is 0).
bool older(const std::string& a, const std::string& b);
Plan plan(bool present, const std::vector<std::string>& installed, const Packaged& packaged,
          const std::optional<std::string>& stamp);
// The stamp's key in Defaults.
std::string stampKey(const Editor& editor);

// The work of one launch for the add-on at `vsix`: plans and installs for every editor, traces,
// stamps. Blocking (Background).
void update(const std::string& vsix, const std::vector<Editor>& editors, Defaults& defaults);
// The packaged add-on of this build: resources/tarvish-editor.vsix; none when it is missing.
std::optional<std::string> packagedFile();
// Brings the add-on up to date on Background; returns at once. Nothing at all without the file.
void ensure();
// The broken decision rules as sentences; prints one line per editor to standard output.
std::vector<std::string> selfCheck();

}  // namespace EditorAddon
}  // namespace tarvish
