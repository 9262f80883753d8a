#include "platform/Log.hpp"

#include <unistd.h>

#include <string>

namespace tarvish {

void systemLog(std::string_view line) {
    std::string whole(line);
    whole.push_back('\n');
    // One write so that lines from several threads do not interleave.
    ssize_t n = ::write(STDERR_FILENO, whole.data(), whole.size());
    (void)n;
}

}  // namespace tarvish
