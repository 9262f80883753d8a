#pragma once
// Developer diagnostics that are not trace events: one line each to the system log (stderr,
// which the desktop's journal collects). Never pass a secret.
#include <string_view>

namespace tarvish {
void systemLog(std::string_view line);
}
