/* The reference for the hook socket's throughput: a single-threaded epoll server on a Unix
 * stream socket that does what the hook socket's transport does for `ping` (read one line,
 * answer one line, close) with nothing behind it. It answers the line it read.
 * usage: socket_echo_server <socket path>   (runs until killed) */
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

enum { maxEvents = 64, lineBytes = 4096 };

struct Conn {
    int fd;
    size_t used;
    char line[lineBytes];
};

int main(int argc, char** argv) {
    if (argc != 2 || strlen(argv[1]) >= sizeof(((struct sockaddr_un*)0)->sun_path)) {
        fprintf(stderr, "usage: socket_echo_server <socket path>\n");
        return 2;
    }
    unlink(argv[1]);
    int listenFd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    struct sockaddr_un addr = {.sun_family = AF_UNIX};
    strcpy(addr.sun_path, argv[1]);
    if (listenFd < 0 || bind(listenFd, (struct sockaddr*)&addr, sizeof addr) != 0 || listen(listenFd, 32) != 0) {
        perror("socket_echo_server");
        return 1;
    }
    int ep = epoll_create1(EPOLL_CLOEXEC);
    struct epoll_event ev = {.events = EPOLLIN, .data.ptr = NULL};
    epoll_ctl(ep, EPOLL_CTL_ADD, listenFd, &ev);
    struct epoll_event events[maxEvents];
    for (;;) {
        int n = epoll_wait(ep, events, maxEvents, -1);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return 1;
        for (int i = 0; i < n; ++i) {
            struct Conn* c = events[i].data.ptr;
            if (!c) {
                int fd;
                while ((fd = accept4(listenFd, NULL, NULL, SOCK_CLOEXEC | SOCK_NONBLOCK)) >= 0) {
                    struct Conn* nc = calloc(1, sizeof *nc);
                    nc->fd = fd;
                    struct epoll_event cev = {.events = EPOLLIN, .data.ptr = nc};
                    epoll_ctl(ep, EPOLL_CTL_ADD, fd, &cev);
                }
                continue;
            }
            ssize_t got = recv(c->fd, c->line + c->used, lineBytes - c->used, 0);
            if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            if (got > 0) c->used += (size_t)got;
            char* newline = memchr(c->line, '\n', c->used);
            if (got > 0 && !newline && c->used < lineBytes) continue;
            size_t length = newline ? (size_t)(newline - c->line) + 1 : c->used;
            if (length > 0) send(c->fd, c->line, length, MSG_NOSIGNAL);
            close(c->fd);
            free(c);
        }
    }
}
