// tarvish: the hook command-line tool that Claude Code's hooks run. It reaches the running
// application through its Unix socket.
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: tarvish <hook-start|hook-end|hook-context|hook-gate|...>\n");
        return 2;
    }
    std::fprintf(stderr, "tarvish: unknown command %s\n", argv[1]);
    return 2;
}
