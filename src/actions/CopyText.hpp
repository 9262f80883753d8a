#pragma once
// CopyText turns a "copy" action into the text to put on the clipboard and the name to show:
// a text the action carries, or the whole content of a project file. It refuses what must not
// be copied: a file outside what may be shared, a file that is not text, and a file in which
// the core script finds a secret. Only reads. Main thread (the core script is asked).
#include <cstddef>
#include <optional>
#include <string>

#include "actions/ActionRecord.hpp"
#include "platform/TarvishError.hpp"

namespace tarvish {

class CoreEngine;

namespace CopyText {

// The largest file that is copied; a larger one counts as not text.
inline constexpr size_t maxBytes = 5'000'000;

struct Copy {
    std::string text;
    std::optional<std::string> name;  // the copied file's last path component
    bool operator==(const Copy&) const = default;
};

// `file` wins over `text`; with neither the empty text is copied.
Result<Copy> resolve(const ActionRecord& action, const std::string& root, const std::optional<std::string>& cwd,
                     CoreEngine& engine);

}  // namespace CopyText
}  // namespace tarvish
