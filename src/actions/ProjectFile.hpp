#pragma once
// ProjectFile finds a file that a button, Claude or a guest names inside a project, and reads it
// safely. Finding refuses what may not leave the project: a path the core script's path check
// refuses (environment files and the like, asked of the path as given and of the file it leads
// to), a file outside the project (links resolved), a folder. Reading refuses a file that is no
// longer the one found (a link at its end, a folder on the way swapped for a link), anything but
// a regular file, and a file over largestFile, without ever waiting on a pipe. Every refusal is
// one sentence for the user. Main thread (the core script is asked); reading also any thread.
#include <cstddef>
#include <optional>
#include <string>

#include "platform/TarvishError.hpp"

namespace tarvish {

class CoreEngine;

namespace ProjectFile {

// A file found inside the project: its absolute path (links resolved) and its path relative to
// the project.
struct Resolved {
    std::string file;
    std::string relative;
};

// A path as asked (relative to the project root, else to cwd; or absolute) → the file, or the
// refusal sentence.
Result<Resolved> resolve(const std::string& path, const std::string& root, const std::optional<std::string>& cwd,
                         CoreEngine& engine);

// The text of a resolved file, read without following a link at its end, only when it is still
// the same regular file inside the project and at most largestFile bytes.
inline constexpr size_t largestFile = 8 * 1024 * 1024;
Result<std::string> read(const Resolved& resolved, const std::string& root);

}  // namespace ProjectFile

}  // namespace tarvish
