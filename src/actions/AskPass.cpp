/*
 * Builds the prompt's model from the program's arguments and environment, and turns the user's
 * answer into a line on a descriptor plus an exit status.
 */
#include "actions/AskPass.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/Text.hpp"

namespace tarvish {

AskPass AskPass::fromProgram(int argc, char** argv) {
    AskPass ask;
    ask.prompt = Text::trim(argc > 1 && argv[1] ? argv[1] : "");
    // Trimming comes first, so a missing, empty or blank argument ends up here.
    if (ask.prompt.empty()) ask.prompt = "Password:";
    if (const char* command = std::getenv(commandVariable)) ask.command = Text::trim(command);
    return ask;
}

std::string AskPass::explanation() const {
    if (command.empty()) return "A command started from Tarvish asks for administrator rights.";
    return "A command started from Tarvish asks for administrator rights:";
}

int AskPass::finish(const std::optional<std::string>& password, int fd) {
    if (!password) return cancelledStatus;
    std::string line = *password + "\n";
    size_t done = 0;
    // write may take only part of the line, so each round resumes at done. An interrupted call is
    // retried; another failure gives the cancelled status, even if some bytes are already out.
    while (done < line.size()) {
        ssize_t n = ::write(fd, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return cancelledStatus;
        done += static_cast<size_t>(n);
    }
    return givenStatus;
}

}  // namespace tarvish
