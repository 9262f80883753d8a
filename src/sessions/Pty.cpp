#include "sessions/Pty.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/Paths.hpp"
#include "platform/Shell.hpp"
#include "platform/Trace.hpp"

namespace tarvish {
namespace {

struct winsize windowSize(int rows, int cols) {
    struct winsize ws {};
    ws.ws_row = static_cast<unsigned short>(rows > 0 ? rows : 1);
    ws.ws_col = static_cast<unsigned short>(cols > 0 ? cols : 1);
    return ws;
}

}  // namespace

Result<std::unique_ptr<Pty>> Pty::spawn(const PtyCommand& command, int rows, int cols) {
    const TarvishError failed("Couldn't start the shell.");
    int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
        trace(std::string("terminal: no pseudo-terminal: ") + std::strerror(errno));
        if (master >= 0) ::close(master);
        return failed;
    }
    char slaveName[128];
    if (::ptsname_r(master, slaveName, sizeof slaveName) != 0) {
        ::close(master);
        return failed;
    }
    // The line discipline's settings live with the pair: set them through a slave handle that
    // the application closes again, so that only the child holds the slave afterwards (then a
    // read of the master fails with EIO once every process of the tab is gone).
    int slave = ::open(slaveName, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0) {
        ::close(master);
        return failed;
    }
    struct termios t;
    if (::tcgetattr(slave, &t) == 0) {
        t.c_iflag |= IUTF8;  // so that the line editor erases whole UTF-8 characters
        t.c_cc[VERASE] = 0x7f;
        ::tcsetattr(slave, TCSANOW, &t);
    }
    auto ws = windowSize(rows, cols);
    ::ioctl(master, TIOCSWINSZ, &ws);
    ::close(slave);
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);

    std::string cwd = command.cwd;
    if (cwd.empty() || ::access(cwd.c_str(), X_OK) != 0) cwd = Paths::home();

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // After setsid the first terminal opened becomes the controlling terminal.
    posix_spawn_file_actions_addopen(&fa, 0, slaveName, O_RDWR, 0);
    posix_spawn_file_actions_adddup2(&fa, 0, 1);
    posix_spawn_file_actions_adddup2(&fa, 0, 2);
    posix_spawn_file_actions_addclosefrom_np(&fa, 3);
    posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // The application ignores SIGPIPE and its threads may block signals: the shell starts with
    // every signal at its default and none blocked.
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    std::vector<std::string> argvStore;
    argvStore.push_back(command.argv0.empty() ? command.program : command.argv0);
    argvStore.insert(argvStore.end(), command.args.begin(), command.args.end());
    std::vector<std::string> envStore = command.env;
    auto argv = Shell::cstrings(argvStore);
    auto envp = Shell::cstrings(envStore);
    pid_t pid = 0;
    int rc = ::posix_spawn(&pid, command.program.c_str(), &fa, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        trace("terminal: couldn't start " + command.program + ": " + std::strerror(rc));
        ::close(master);
        return failed;
    }
    Shell::giveBackOpenFileLimit(pid);
    return std::unique_ptr<Pty>(new Pty(master, pid));
}

Pty::~Pty() {
    if (master_ >= 0) ::close(master_);
}

void Pty::resize(int rows, int cols) {
    if (master_ < 0) return;
    auto ws = windowSize(rows, cols);
    ::ioctl(master_, TIOCSWINSZ, &ws);
}

void Pty::hangUp() {
    // The child leads its own session, so its process group id is its pid.
    if (pid_ > 0) ::kill(-pid_, SIGHUP);
    closeMaster();
}

void Pty::closeMaster() {
    if (master_ >= 0) {
        ::close(master_);
        master_ = -1;
    }
}

}  // namespace tarvish
