#include "actions/CopyText.hpp"

#include <sys/stat.h>

#include <fstream>

#include "actions/ProjectFile.hpp"
#include "core/CoreEngine.hpp"
#include "platform/Text.hpp"

namespace tarvish::CopyText {
namespace {

// The file's bytes when it is a readable file of at most maxBytes; bounded before reading.
std::optional<std::string> readSmall(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || static_cast<size_t>(st.st_size) > maxBytes)
        return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes(maxBytes + 1, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (in.bad()) return std::nullopt;
    bytes.resize(static_cast<size_t>(in.gcount()));
    if (bytes.size() > maxBytes) return std::nullopt;  // it grew since stat
    return bytes;
}

}  // namespace

Result<Copy> resolve(const ActionRecord& action, const std::string& root, const std::optional<std::string>& cwd,
                     CoreEngine& engine) {
    if (action.file) {
        auto where = ProjectFile::resolve(*action.file, root, cwd, engine);
        if (!where.ok()) return where.error();
        const std::string& shown = where->relative;
        auto bytes = readSmall(where->file);
        if (!bytes || !Text::isValidUtf8(*bytes)) return TarvishError(shown + " isn't a text file Tarvish can copy.");
        std::string secret = engine.string("shareSecret", {*bytes});
        // A check that did not answer (the script threw or lacks the function) copies nothing.
        if (secret == "undefined") return TarvishError(shown + " couldn't be checked for secrets, so it isn't copied.");
        if (!secret.empty()) return TarvishError(shown + " holds " + secret + ", so it isn't copied.");
        std::string name = where->file.substr(where->file.find_last_of('/') + 1);
        return Copy{std::move(*bytes), name};
    }
    return Copy{action.text, std::nullopt};
}

}  // namespace tarvish::CopyText
