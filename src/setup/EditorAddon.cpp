/*
 * Decides, editor by editor, whether the packaged add-on must be installed, and runs the editor's
 * own tool when it must. Data flows one way through update(): the package's version, then for each
 * editor its tool from cliOf(), the folder names from installedVersions() and the stored stamp all
 * go into plan(), whose answer update() carries out. plan() and older() touch no files and start
 * no processes, so selfCheck() can test them with made-up versions. The stamp is what lets a later
 * launch tell two builds of the same version apart, so it is written only after a successful
 * install or an up-to-date verdict.
 */
#include "setup/EditorAddon.hpp"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>

#include "platform/Background.hpp"
#include "platform/Crypto.hpp"
#include "platform/Defaults.hpp"
#include "platform/JSONValue.hpp"
#include "platform/Paths.hpp"
#include "platform/Shell.hpp"
#include "platform/Trace.hpp"

namespace tarvish::EditorAddon {
namespace {

namespace fs = std::filesystem;

constexpr const char* folderPrefix = "tarvish.tarvish-";
constexpr const char* unzipProgram = "/usr/bin/unzip";
constexpr double readSeconds = 20;
constexpr double lookupSeconds = 10;
constexpr double installSeconds = 120;
// The add-on is a few kilobytes; anything far larger is not ours.
constexpr std::uintmax_t largestAddon = 64u << 20;

// access() with X_OK also succeeds for a directory that may be entered, so the regular-file test
// has to come first. A path that doesn't exist gives false, because the error_code overload
// doesn't throw.
bool executableFile(const std::string& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec) && ::access(path.c_str(), X_OK) == 0;
}

// The size is checked before anything is read, so an oversized file never gets into memory. A
// missing file fails at the same check, since file_size reports it through ec.
std::optional<std::string> fileBytes(const std::string& path) {
    std::error_code ec;
    auto size = fs::file_size(path, ec);
    if (ec || size > largestAddon) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// {"0.0.9", "0.1.0"} becomes ["0.0.9", "0.1.0"], and an empty list becomes [].
std::string quotedList(const std::vector<std::string>& items) {
    std::string out = "[";
    for (size_t i = 0; i < items.size(); ++i) out += (i ? ", \"" : "\"") + items[i] + "\"";
    return out + "]";
}

}  // namespace

std::string Plan::describe() const {
    switch (kind) {
        case Kind::install: return std::string("install(force: ") + (force ? "true" : "false") + ", why: \"" + why + "\")";
        case Kind::noEditor: return "noEditor";
        case Kind::upToDate: return "upToDate";
    }
    return "upToDate";
}

std::vector<Editor> editors(const std::string& home) {
    return {
        {"Cursor", {"/usr/bin/cursor", "/usr/share/cursor/bin/cursor"}, "cursor", home + "/.cursor/extensions"},
        {"VS Code", {"/usr/bin/code", "/usr/share/code/bin/code", "/snap/bin/code"}, "code", home + "/.vscode/extensions"},
    };
}

// The fixed places are tried first because they cost no process; the shell is started only when
// none of them holds an executable file.
std::optional<std::string> cliOf(const Editor& editor) {
    for (const auto& path : editor.clis)
        if (executableFile(path)) return path;
    // The program's name is the shell's positional argument, never part of the line.
    std::vector<std::string> argv = Shell::lookupShell();
    // In a shell command line given this way, the first word after the command becomes $0 and the
    // next $1. "tarvish" therefore only fills $0, so that editor.program arrives as $1.
    argv.insert(argv.end(), {"command -v \"$1\"", "tarvish", editor.program});
    ShellResult r = Shell::runArgv(argv, Paths::home(), std::nullopt, {}, lookupSeconds);
    std::string path = r.out;
    while (!path.empty() && (path.back() == '\n' || path.back() == '\r')) path.pop_back();
    // command -v can also print an alias or a bare name, which can't be run as a program. Only an
    // absolute path to an executable file counts as found.
    if (r.status != 0 || path.empty() || path[0] != '/' || !executableFile(path)) return std::nullopt;
    return path;
}

namespace {

// unzip -p writes the one entry to standard output, so nothing is unpacked to disk. Success is
// judged by that output: it must parse to an object with a non-empty version, else there is no
// version.
std::optional<std::string> bundledVersion(const std::string& vsix) {
    ShellResult r = Shell::runArgv({unzipProgram, "-p", vsix, "extension/package.json"}, Paths::home(), std::nullopt, {}, readSeconds);
    auto manifest = JSONValue::parse(r.out);
    auto version = manifest && manifest->isObject() ? manifest->stringAt("version") : std::nullopt;
    if (!version || version->empty()) return std::nullopt;
    return version;
}

// The file's own bytes: every change to the package, however small, changes the hash.
std::optional<std::string> bundledHash(const std::string& vsix) {
    auto bytes = fileBytes(vsix);
    if (!bytes) return std::nullopt;
    return Crypto::sha256Hex(*bytes);
}

}  // namespace

std::optional<Packaged> bundled(const std::string& vsix) {
    auto version = bundledVersion(vsix);
    auto hash = version ? bundledHash(vsix) : std::nullopt;
    if (!hash) return std::nullopt;
    return Packaged{*version, *hash};
}

// A folder that can't be opened sets ec, the loop doesn't start and the list is empty, which
// plan() takes as "missing". The length test skips a folder named by the prefix alone, which would
// give an empty version.
std::vector<std::string> installedVersions(const std::string& folder) {
    std::vector<std::string> out;
    std::error_code ec;
    fs::directory_iterator it(folder, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.rfind(folderPrefix, 0) == 0 && name.size() > std::string(folderPrefix).size())
            out.push_back(name.substr(std::string(folderPrefix).size()));
    }
    return out;
}

// Splits both versions at the dots and compares the pieces from the left, with the shorter one
// padded by zeros. For "0.1.9" and "0.1.10" the pieces are 0, 1, 9 and 0, 1, 10; the first
// difference is 9 < 10, so the result is true. Equal versions give false both ways round, which
// plan() relies on to recognise the same version.
bool older(const std::string& a, const std::string& b) {
    auto numbers = [](const std::string& v) {
        std::vector<long long> out;
        size_t at = 0;
        while (at <= v.size()) {
            size_t dot = v.find('.', at);
            if (dot == std::string::npos) dot = v.size();
            std::string piece = v.substr(at, dot - at);
            if (!piece.empty()) {
                long long n = 0;
                // Eighteen digits always fit in a long long, so stoll can't throw here. A longer
                // piece, or one such as "0-beta", counts as 0.
                bool digits = piece.size() <= 18;
                for (char c : piece) digits = digits && c >= '0' && c <= '9';
                if (digits) n = std::stoll(piece);
                out.push_back(n);
            }
            at = dot + 1;
        }
        return out;
    };
    auto x = numbers(a), y = numbers(b);
    for (size_t i = 0; i < std::max(x.size(), y.size()); ++i) {
        long long p = i < x.size() ? x[i] : 0, q = i < y.size() ? y[i] : 0;
        if (p != q) return p < q;
    }
    return false;
}

// The order of the tests matters: the stamp is looked at only once neither version is older than
// the other. With 0.0.9 and 0.1.0 both installed, 0.1.0 is the one compared, so a leftover folder
// of an old version doesn't cause an install.
Plan plan(bool present, const std::vector<std::string>& installed, const Packaged& packaged,
          const std::optional<std::string>& stamp) {
    if (!present) return Plan::noEditor();
    if (installed.empty()) return Plan::install(false, "missing");
    std::string newest = installed.front();
    for (const auto& v : installed)
        if (older(newest, v)) newest = v;
    if (older(newest, packaged.version)) return Plan::install(false, "older (" + newest + " < " + packaged.version + ")");
    if (older(packaged.version, newest)) return Plan::upToDate();
    // Without a stamp nobody knows which build is installed, so equal versions are accepted as
    // they are and update() records the hash. With stamp "h" and package hash "h2" the add-on is
    // installed again, with force because the version number hasn't moved.
    if (stamp && *stamp != packaged.hash) return Plan::install(true, "changed (same version " + newest + ")");
    return Plan::upToDate();
}

// The display name is part of the key, so renaming an editor in editors() loses its stamp, and
// plan() then treats it as having none.
std::string stampKey(const Editor& editor) { return "editorAddonHash." + editor.name; }

void update(const std::string& vsix, const std::vector<Editor>& list, Defaults& defaults) {
    // The hash is taken only once an editor is found: a start with no editor installed reads
    // the package's version and nothing more.
    auto version = bundledVersion(vsix);
    auto unreadable = [] { trace("editor add-on: can't read the bundled add-on"); };
    if (!version) return unreadable();
    // An empty hash means not computed yet. The first editor found fills it in and the next one
    // reuses it; plan() doesn't read it for an absent editor.
    std::optional<Packaged> packaged = Packaged{*version, ""};
    for (const auto& editor : list) {
        auto cli = cliOf(editor);
        if (cli && packaged->hash.empty()) {
            auto hash = bundledHash(vsix);
            if (!hash) return unreadable();
            packaged->hash = *hash;
        }
        auto stored = defaults.get(stampKey(editor));
        auto stamp = stored ? stored->string() : std::nullopt;
        // Only a present editor can get an install plan, which is why *cli can be dereferenced in
        // that case below.
        Plan p = plan(cli.has_value(), installedVersions(editor.extensions), *packaged, stamp);
        const std::string head = "editor add-on for " + editor.name + ": ";
        switch (p.kind) {
            case Plan::Kind::noEditor: trace(head + "not installed, left alone"); break;
            case Plan::Kind::upToDate:
                defaults.set(stampKey(editor), JSONValue(packaged->hash));
                trace(head + "up to date (" + packaged->version + "), nothing run");
                break;
            case Plan::Kind::install: {
                std::vector<std::string> argv{*cli, "--install-extension", vsix};
                if (p.force) argv.push_back("--force");
                ShellResult r = Shell::runArgv(argv, Paths::home(), std::nullopt, {}, installSeconds);
                // A failed or timed-out install leaves the old stamp in place, so the next launch
                // compares against the same stamp again.
                if (r.status == 0 && !r.timedOut) defaults.set(stampKey(editor), JSONValue(packaged->hash));
                trace(head + p.why + " → " +
                      (r.status == 0 && !r.timedOut ? std::string("installed") : "failed " + std::to_string(r.status)));
                break;
            }
        }
    }
}

std::optional<std::string> packagedFile() {
    std::string path = Paths::resources() + "/tarvish-editor.vsix";
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return std::nullopt;
    return path;
}

void ensure() {
    auto vsix = packagedFile();
    if (!vsix) return;
    // The path is copied into the task because the local vsix may be gone by the time the task
    // runs.
    Background::run([path = *vsix] { update(path, editors(Paths::home()), Defaults::shared()); });
}

// Only the fixed rules below decide what is returned; the lines printed per editor describe this
// computer and don't count as broken. Nothing is installed or stamped, but cliOf() may start a
// shell, so the call can block.
std::vector<std::string> selfCheck() {
    std::vector<std::string> broken;
    auto holds = [&broken](bool ok, const char* sentence) {
        if (!ok) broken.push_back(sentence);
    };
    const Packaged p010{"0.1.0", "h2"};
    holds(plan(true, {"0.0.9"}, p010, std::nullopt) == Plan::install(false, "older (0.0.9 < 0.1.0)"), "older: install, no --force");
    holds(plan(true, {"0.1.0"}, p010, std::string("h2")) == Plan::upToDate(), "same add-on: nothing run");
    holds(plan(true, {"0.1.0"}, p010, std::string("h")) == Plan::install(true, "changed (same version 0.1.0)"),
          "changed, same version: --force");
    holds(plan(true, {"0.2.0"}, p010, std::nullopt) == Plan::upToDate(), "a newer one installed: left alone");
    holds(plan(true, {"0.1.0"}, p010, std::nullopt) == Plan::upToDate(), "same version, no stamp yet: just stamp it, nothing run");
    holds(older("0.1.9", "0.1.10") && !older("0.1.10", "0.1.9"), "versions compare by number");

    auto file = packagedFile();
    auto packaged = file ? bundled(*file) : std::nullopt;
    // Lets plan() run without a readable package. "?" compares as 0, so an editor with 0.1.0
    // installed shows as up to date, and one with no add-on as missing.
    const Packaged shown = packaged.value_or(Packaged{"?", "?"});
    for (const auto& editor : editors(Paths::home())) {
        auto installed = installedVersions(editor.extensions);
        auto stored = Defaults::shared().get(stampKey(editor));
        auto stamp = stored ? stored->string() : std::nullopt;
        std::cout << editor.name << ": installed " << quotedList(installed) << " · bundled "
                  << (packaged ? packaged->version : std::string("none in this build")) << " → "
                  << plan(cliOf(editor).has_value(), installed, shown, stamp).describe() << "\n";
    }
    return broken;
}

}  // namespace tarvish::EditorAddon
