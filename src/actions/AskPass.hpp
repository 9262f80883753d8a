#pragma once
// AskPass is what the sudo password window shows and what it answers. A bar command that runs
// `sudo` in the background gets `sudo -A` with SUDO_ASKPASS naming our small program
// (tarvish-askpass): sudo starts it with its prompt as the first argument and reads the password
// from its standard output, one line. The program shows AskPassWindow over this model; the
// command that asks is handed over in TARVISH_ASKPASS_COMMAND so the user sees what gets the
// rights. The password is never logged and lives only until it is written. Any thread.
#include <optional>
#include <string>

namespace tarvish {

struct AskPass {
    static constexpr const char* commandVariable = "TARVISH_ASKPASS_COMMAND";
    static constexpr int givenStatus = 0;
    static constexpr int cancelledStatus = 1;

    std::string prompt;   // sudo's own prompt ("[sudo] password for ann: "), trimmed
    std::string command;  // the command line that asks for the rights; may be empty

    // From the program's arguments and environment.
    static AskPass fromProgram(int argc, char** argv);

    std::string title() const { return "Administrator password"; }
    std::string explanation() const;

    // Writes the password and a line break to `fd` (nothing when cancelled) and gives the
    // program's exit status: 0 with a password, 1 when the user cancelled or writing failed.
    static int finish(const std::optional<std::string>& password, int fd);
};

}  // namespace tarvish
