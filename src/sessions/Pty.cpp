#include "sessions/Pty.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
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

// In the child: hands errno to the parent and ends without running anything of ours.
[[noreturn]] void childFailed(int reportFd) {
    const int why = errno;
    [[maybe_unused]] auto written = ::write(reportFd, &why, sizeof why);
    ::_exit(127);
}

// What the child needs, prepared by the parent: the child may not allocate.
struct ChildStart {
    const char* slaveName;
    const char* cwd;
    const char* program;
    char* const* argv;
    char* const* envp;
    int report;
};

// The child, on a stack of its own and in the application's memory until execve: only system
// calls, nothing that takes a lock or allocates.
int startChild(void* data) {
    const auto& c = *static_cast<const ChildStart*>(data);
    // A session of its own, whose first terminal opened becomes the controlling terminal.
    ::setsid();
    const int tty = ::open(c.slaveName, O_RDWR);
    if (tty < 0) childFailed(c.report);
    ::ioctl(tty, TIOCSCTTY, 0);
    ::dup2(tty, 0);
    ::dup2(tty, 1);
    ::dup2(tty, 2);
    // Everything else the application holds stays behind (the report pipe closes at exec).
    if (c.report > 3) ::syscall(SYS_close_range, 3u, static_cast<unsigned>(c.report) - 1, 0u);
    ::syscall(SYS_close_range, static_cast<unsigned>(c.report) + 1, ~0u, 0u);
    if (::chdir(c.cwd) != 0) childFailed(c.report);
    // The application ignores SIGPIPE and its threads may block signals: the shell starts
    // with every signal at its default and none blocked. Through the kernel's own call, as the
    // C library refuses to touch the two signals it keeps for itself, and an ignored one of
    // those inherited from whoever started the application would stay ignored in the shell.
    struct {
        void (*handler)(int);
        unsigned long flags;
        void (*restorer)();
        unsigned long mask;
    } standard{SIG_DFL, 0, nullptr, 0};
    for (int sig = 1; sig < NSIG; ++sig) ::syscall(SYS_rt_sigaction, sig, &standard, nullptr, sizeof standard.mask);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // What the tab's commands leave running when their own parent ends (a server started in
    // the background by a command that returns at once) stays the shell's child instead of
    // going to init: the tab's process tree keeps all it started. Kept across exec.
    ::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0);
    ::execve(c.program, c.argv, c.envp);
    childFailed(c.report);
}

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

    std::vector<std::string> argvStore;
    argvStore.push_back(command.argv0.empty() ? command.program : command.argv0);
    argvStore.insert(argvStore.end(), command.args.begin(), command.args.end());
    std::vector<std::string> envStore = command.env;
    auto argv = Shell::cstrings(argvStore);
    auto envp = Shell::cstrings(envStore);

    // The child says why exec failed through this pipe; it closes unread once exec succeeds.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        ::close(master);
        return failed;
    }
    ChildStart start{slaveName, cwd.c_str(), command.program.c_str(), argv.data(), envp.data(), report[1]};
    // The child shares the application's memory until it runs the program, as posix_spawn's
    // does: nothing is copied, where a fork would copy the page tables of a few hundred megabytes
    // and then fault in every page either side writes. This thread waits meanwhile (the other
    // threads go on); every signal stays blocked until the child has set them to their defaults,
    // so no handler of ours runs in it.
    constexpr size_t childStackBytes = 128 * 1024;
    void* stack = ::mmap(nullptr, childStackBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    pid_t pid = -1;
    if (stack != MAP_FAILED) {
        sigset_t all, before;
        ::sigfillset(&all);
        ::pthread_sigmask(SIG_SETMASK, &all, &before);
        pid = ::clone(startChild, static_cast<char*>(stack) + childStackBytes, CLONE_VM | CLONE_VFORK | SIGCHLD, &start);
        ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
        ::munmap(stack, childStackBytes);
    }
    ::close(report[1]);
    if (pid < 0) {
        trace("terminal: couldn't start " + command.program + ": " + std::strerror(errno));
        ::close(report[0]);
        ::close(master);
        return failed;
    }
    int childErrno = 0;
    ssize_t got;
    while ((got = ::read(report[0], &childErrno, sizeof childErrno)) < 0 && errno == EINTR) {
    }
    ::close(report[0]);
    if (got == static_cast<ssize_t>(sizeof childErrno)) {
        trace("terminal: couldn't start " + command.program + ": " + std::strerror(childErrno));
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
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
