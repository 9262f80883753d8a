// The hook subcommands before the C library starts. Claude Code runs the tool for every hook,
// and on a virtual machine the C library's own start-up (it asks the processor about its caches
// with dozens of CPUID instructions, each a trip to the hypervisor) costs several times the
// whole exec. So the tool's entry point is here: for hook-start, hook-end, hook-context,
// hook-gate and hook-notice it does the whole hook with plain system calls and exits. Every
// other command, and any hook whose input it does not take as it stands (not JSON, too deep, a
// terminal on a standard stream), continues into the C library's start with what was read of
// standard input put back, where main() does the same work the usual way.
//
// Nothing here may call into the C library or need it started: no errno, no TLS, no stack
// protector, no memcpy emitted by the compiler (the build compiles this file on its own with
// the flags for that, and a check lists the symbols its object needs: only _start).
//
// What is sent is what main() sends: the same requests with the same members. The hook's JSON
// is carried as it came, checked and with its blanks outside strings dropped, rather than
// parsed and written again; the application reads the same value either way.
#include <fcntl.h>
#include <poll.h>
#include <stddef.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <termios.h>
#include <time.h>

namespace {

// ---- system calls -------------------------------------------------------------------------

long sys(long n, long a = 0, long b = 0, long c = 0, long d = 0, long e = 0) {
    long r;
    register long r10 __asm__("r10") = d;
    register long r8 __asm__("r8") = e;
    __asm__ volatile("syscall" : "=a"(r) : "a"(n), "D"(a), "S"(b), "d"(c), "r"(r10), "r"(r8) : "rcx", "r11", "memory");
    return r;
}

constexpr long eintr = -4;

long readSome(int fd, char* p, size_t n) {
    long r;
    do r = sys(SYS_read, fd, reinterpret_cast<long>(p), static_cast<long>(n));
    while (r == eintr);
    return r;
}

bool writeAll(int fd, const char* p, size_t n) {
    while (n > 0) {
        long r = sys(SYS_write, fd, reinterpret_cast<long>(p), static_cast<long>(n));
        if (r == eintr) continue;
        if (r <= 0) return false;
        p += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}

[[noreturn]] void exitNow(int status) {
    for (;;) sys(SYS_exit_group, status);
}

bool isTerminal(int fd) {
    struct termios t;
    return sys(SYS_ioctl, fd, TCGETS, reinterpret_cast<long>(&t)) == 0;
}

long nowMs() {
    struct timespec t;
    sys(SYS_clock_gettime, CLOCK_MONOTONIC, reinterpret_cast<long>(&t));
    return t.tv_sec * 1000L + t.tv_nsec / 1000000L;
}

// ---- text ---------------------------------------------------------------------------------

size_t length(const char* s) {
    size_t n = 0;
    while (s[n]) ++n;
    return n;
}

bool same(const char* a, const char* b) {
    while (*a && *a == *b) ++a, ++b;
    return *a == *b;
}

bool same(const char* a, size_t n, const char* b) {
    for (size_t i = 0; i < n; ++i)
        if (b[i] != a[i] || !b[i]) return false;
    return b[n] == 0;
}

const char* env(char** envp, const char* name) {
    for (; *envp; ++envp) {
        const char* e = *envp;
        const char* n = name;
        while (*n && *e == *n) ++e, ++n;
        if (!*n && *e == '=') return e + 1;
    }
    return "";
}

// A fixed buffer in .bss (its pages cost nothing until written); `ok` turns false for good when
// something did not fit.
struct Buffer {
    char* data;
    size_t capacity;
    size_t size = 0;
    bool ok = true;

    void put(char c) {
        if (size < capacity) data[size++] = c;
        else ok = false;
    }
    void put(const char* p, size_t n) {
        if (n > capacity - size) {
            ok = false;
            return;
        }
        for (size_t i = 0; i < n; ++i) data[size + i] = p[i];
        size += n;
    }
    void put(const char* s) { put(s, length(s)); }
};

// ---- JSON ---------------------------------------------------------------------------------

// The length of the UTF-8 sequence at p (at most `left` bytes), 0 when it is not well formed:
// no overlong forms, no surrogates, nothing past U+10FFFF.
size_t utf8Length(const unsigned char* p, size_t left) {
    unsigned char c = p[0];
    if (c < 0x80) return 1;
    size_t n;
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) n = 2;
    else if (c == 0xE0) n = 3, lo = 0xA0;
    else if (c == 0xED) n = 3, hi = 0x9F;
    else if (c >= 0xE1 && c <= 0xEF) n = 3;
    else if (c == 0xF0) n = 4, lo = 0x90;
    else if (c >= 0xF1 && c <= 0xF3) n = 4;
    else if (c == 0xF4) n = 4, hi = 0x8F;
    else return 0;
    if (left < n || p[1] < lo || p[1] > hi) return 0;
    for (size_t i = 2; i < n; ++i)
        if (p[i] < 0x80 || p[i] > 0xBF) return 0;
    return n;
}

// Whether text is valid UTF-8, as a JSON string must be.
bool validText(const char* s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s);
    for (size_t left = length(s), n; left > 0; p += n, left -= n) {
        n = utf8Length(p, left);
        if (n == 0) return false;
    }
    return true;
}

// Writes text as a JSON string; false when it is not valid UTF-8.
bool putString(Buffer& out, const char* s) {
    static constexpr char hex[] = "0123456789abcdef";
    out.put('"');
    const auto* p = reinterpret_cast<const unsigned char*>(s);
    size_t left = length(s);
    while (left > 0) {
        unsigned char c = *p;
        if (c == '"' || c == '\\') {
            out.put('\\');
            out.put(static_cast<char>(c));
        } else if (c < 0x20) {
            out.put("\\u00", 4);
            out.put(hex[c >> 4]);
            out.put(hex[c & 15]);
        } else {
            size_t n = utf8Length(p, left);
            if (n == 0) return false;
            out.put(reinterpret_cast<const char*>(p), n);
            p += n;
            left -= n;
            continue;
        }
        ++p;
        --left;
    }
    out.put('"');
    return true;
}

// Checks one JSON text strictly and writes it to `out` without the blanks between tokens.
// Stricter than the application's reader, never looser: whatever it refuses goes the usual way.
// Remembers where the top-level object's members of the wanted names are in `out` (the last one
// of a repeated name, as the reader keeps); a top-level name spelt with escapes is refused.
class Compactor {
public:
    struct Member {
        const char* name;
        size_t at = 0, size = 0;  // the value's text in `out`; size 0: absent
        bool isString = false;
        const char* text(const Buffer& out) const { return out.data + at; }
        bool is(const Buffer& out, const char* json) const { return size && same(text(out), size, json); }
    };

    Compactor(const char* text, size_t size, Buffer& out, Member* wanted = nullptr, int wantedCount = 0)
        : p_(text), end_(text + size), out_(out), wanted_(wanted), wantedCount_(wantedCount) {}

    bool run() {
        blanks();
        if (!value(0)) return false;
        blanks();
        return p_ == end_ && out_.ok;
    }

private:
    // Deeper than this goes the usual way (the application refuses very deep requests).
    static constexpr int maxDepth = 64;
    // Numbers that might not be finite as a double go the usual way too.
    static constexpr size_t maxNumber = 40;

    void blanks() {
        while (p_ < end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) ++p_;
    }

    bool literal(const char* word) {
        size_t n = length(word);
        if (static_cast<size_t>(end_ - p_) < n || !same(p_, n, word)) return false;
        out_.put(word, n);
        p_ += n;
        return true;
    }

    bool value(int depth) {
        if (p_ == end_) return false;
        switch (*p_) {
            case '{': return object(depth + 1);
            case '[': return array(depth + 1);
            case '"': return string(nullptr);
            case 't': return literal("true");
            case 'f': return literal("false");
            case 'n': return literal("null");
            default: return number();
        }
    }

    bool object(int depth) {
        if (depth > maxDepth) return false;
        out_.put(*p_++);
        blanks();
        if (p_ < end_ && *p_ == '}') {
            out_.put(*p_++);
            return true;
        }
        for (;;) {
            if (p_ == end_ || *p_ != '"') return false;
            bool escaped = false;
            const char* key = p_ + 1;
            if (!string(&escaped)) return false;
            const size_t keySize = static_cast<size_t>(p_ - key - 1);
            blanks();
            if (p_ == end_ || *p_ != ':') return false;
            out_.put(*p_++);
            blanks();
            const size_t at = out_.size;
            const bool isString = p_ < end_ && *p_ == '"';
            if (!value(depth)) return false;
            if (depth == 1) {
                if (escaped) return false;
                for (int i = 0; i < wantedCount_; ++i) {
                    if (same(key, keySize, wanted_[i].name)) {
                        wanted_[i].at = at;
                        wanted_[i].size = out_.size - at;
                        wanted_[i].isString = isString;
                    }
                }
            }
            blanks();
            if (p_ == end_) return false;
            if (*p_ == '}') {
                out_.put(*p_++);
                return true;
            }
            if (*p_ != ',') return false;
            out_.put(*p_++);
            blanks();
        }
    }

    bool array(int depth) {
        if (depth > maxDepth) return false;
        out_.put(*p_++);
        blanks();
        if (p_ < end_ && *p_ == ']') {
            out_.put(*p_++);
            return true;
        }
        for (;;) {
            if (!value(depth)) return false;
            blanks();
            if (p_ == end_) return false;
            if (*p_ == ']') {
                out_.put(*p_++);
                return true;
            }
            if (*p_ != ',') return false;
            out_.put(*p_++);
            blanks();
        }
    }

    static int hexDigit(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    // The four hex digits after "\u" at p_, or -1.
    long unicodeEscape() {
        if (end_ - p_ < 6 || p_[0] != '\\' || p_[1] != 'u') return -1;
        long v = 0;
        for (int i = 2; i < 6; ++i) {
            int d = hexDigit(p_[i]);
            if (d < 0) return -1;
            v = v * 16 + d;
        }
        return v;
    }

    bool string(bool* escaped) {
        const char* start = p_++;
        for (;;) {
            if (p_ == end_) return false;
            auto c = static_cast<unsigned char>(*p_);
            if (c == '"') {
                ++p_;
                break;
            }
            if (c < 0x20) return false;
            if (c == '\\') {
                if (escaped) *escaped = true;
                if (end_ - p_ < 2) return false;
                char e = p_[1];
                if (e == 'u') {
                    long v = unicodeEscape();
                    if (v < 0 || (v >= 0xDC00 && v <= 0xDFFF)) return false;
                    p_ += 6;
                    if (v >= 0xD800 && v <= 0xDBFF) {  // a high surrogate needs its low half next
                        long low = unicodeEscape();
                        if (low < 0xDC00 || low > 0xDFFF) return false;
                        p_ += 6;
                    }
                    continue;
                }
                if (e != '"' && e != '\\' && e != '/' && e != 'b' && e != 'f' && e != 'n' && e != 'r' && e != 't')
                    return false;
                p_ += 2;
                continue;
            }
            size_t n = utf8Length(reinterpret_cast<const unsigned char*>(p_), static_cast<size_t>(end_ - p_));
            if (n == 0) return false;
            p_ += n;
        }
        out_.put(start, static_cast<size_t>(p_ - start));
        return true;
    }

    bool digits() {
        const char* from = p_;
        while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
        return p_ > from;
    }

    bool number() {
        const char* start = p_;
        if (p_ < end_ && *p_ == '-') ++p_;
        if (p_ < end_ && *p_ == '0') ++p_;
        else if (!digits()) return false;
        if (p_ < end_ && *p_ == '.') {
            ++p_;
            if (!digits()) return false;
        }
        if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
            ++p_;
            if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
            const char* exponent = p_;
            if (!digits() || p_ - exponent > 2) return false;
        }
        if (static_cast<size_t>(p_ - start) > maxNumber) return false;
        out_.put(start, static_cast<size_t>(p_ - start));
        return true;
    }

    const char* p_;
    const char* end_;
    Buffer& out_;
    Member* wanted_;
    int wantedCount_;
};

// ---- the socket ---------------------------------------------------------------------------

constexpr long connectTimeoutMs = 1000;
// The application closes a notice's connection as soon as it has read the notice, busy or not;
// the bound only matters when its socket thread is slow to read a large hook payload under load.
constexpr long noticeTimeoutMs = 2000;
// The application waits up to 600 s for the user; a little more here so that its bound decides.
constexpr long answerTimeoutMs = 605000;
// All of hook-gate (its notice included) gets this much; no answer in time means "allow".
constexpr long gateBudgetMs = 4000;
// The application reads at most this much of one request; a little more is read, as main() does.
constexpr size_t maxInputBytes = 4000000;
constexpr size_t inputCapacity = maxInputBytes + 65536;
// A longer answer is dropped like one cut short.
constexpr size_t answerCapacity = 16u << 20;
// Environment values written into a request are short; a longer one goes the usual way.
constexpr size_t maxEnvBytes = 4096;

char inputBytes[inputCapacity];
char payloadBytes[inputCapacity];
// The notice, then the request after it (each with room for the payload), then both joined.
char requestBytes[2 * (2 * inputCapacity + 16 * maxEnvBytes + 512)];
char answerBytes[answerCapacity + 1];
char answerScratch[answerCapacity];

struct Exchange {
    bool connected = false;
    bool answered = false;
    size_t size = 0;  // the answer in answerBytes, without its newline
};

bool sendAll(long fd, const char* bytes, size_t size) {
    for (size_t done = 0; done < size;) {
        long n = sys(SYS_sendto, fd, reinterpret_cast<long>(bytes + done), static_cast<long>(size - done), MSG_NOSIGNAL, 0);
        if (n == eintr) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// One request line (given without its newline) to the socket and the one-line answer, each step
// bounded in time; bytes without a newline are an answer cut short and are dropped.
Exchange exchange(const char* path, const char* line, size_t lineSize, long connectMs, long answerMs) {
    Exchange result;
    struct sockaddr_un addr;
    size_t pathSize = length(path);
    if (pathSize == 0 || pathSize >= sizeof addr.sun_path) return result;
    long fd = sys(SYS_socket, AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return result;
    char* a = reinterpret_cast<char*>(&addr);
    for (size_t i = 0; i < sizeof addr; ++i) a[i] = 0;
    addr.sun_family = AF_UNIX;
    for (size_t i = 0; i < pathSize; ++i) addr.sun_path[i] = path[i];
    // A Unix-socket connect waits for room in a full backlog for at most the send time-out.
    struct timeval sendTimeout;
    sendTimeout.tv_sec = connectMs / 1000;
    sendTimeout.tv_usec = (connectMs % 1000) * 1000;
    sys(SYS_setsockopt, fd, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<long>(&sendTimeout), sizeof sendTimeout);
    long rc;
    do rc = sys(SYS_connect, fd, reinterpret_cast<long>(&addr), sizeof addr);
    while (rc == eintr);
    if (rc != 0) {
        sys(SYS_close, fd);
        return result;
    }
    result.connected = true;
    if (!sendAll(fd, line, lineSize) || !sendAll(fd, "\n", 1)) {
        sys(SYS_close, fd);
        return result;
    }
    sys(SYS_shutdown, fd, SHUT_WR);

    const long deadline = nowMs() + answerMs;
    size_t received = 0;
    for (;;) {
        long left = deadline - nowMs();
        if (left <= 0) break;
        struct pollfd p;
        p.fd = static_cast<int>(fd);
        p.events = POLLIN;
        p.revents = 0;
        long ready = sys(SYS_poll, reinterpret_cast<long>(&p), 1, left < (1L << 30) ? left : (1L << 30));
        if (ready == eintr) continue;
        if (ready <= 0) break;
        if (received == answerCapacity) break;
        long n = sys(SYS_recvfrom, fd, reinterpret_cast<long>(answerBytes + received),
                     static_cast<long>(answerCapacity - received), 0, 0);
        if (n == eintr) continue;
        if (n <= 0) break;
        size_t from = received;
        received += static_cast<size_t>(n);
        for (size_t i = from; i < received; ++i) {
            if (answerBytes[i] == '\n') {
                result.answered = true;
                result.size = i;
                sys(SYS_close, fd);
                return result;
            }
        }
    }
    sys(SYS_close, fd);
    return result;
}

// A blank answer means "nothing to say": Claude Code would read even a lone newline as output
// of the hook, so nothing is printed.
void printAnswer(const Exchange& e) {
    bool blank = true;
    for (size_t i = 0; i < e.size && blank; ++i) {
        char c = answerBytes[i];
        blank = c == ' ' || c == '\t' || c == '\r';
    }
    if (blank) return;
    answerBytes[e.size] = '\n';  // where the newline was
    writeAll(1, answerBytes, e.size + 1);
}

// Whether the answer is the application's refusal of a request kind it does not know: what an
// application from before joined requests answers to one.
bool refusedKind(const Exchange& e) {
    if (!e.answered) return false;
    Compactor::Member members[] = {{"status"}, {"errors"}};
    Buffer out{answerScratch, sizeof answerScratch};
    return Compactor(answerBytes, e.size, out, members, 2).run() && members[0].is(out, R"("invalid")") &&
           members[1].is(out, R"(["unknown message kind"])");
}

// ---- the hook -----------------------------------------------------------------------------

enum class Hook { none, start, end, context, gate, notice };

Hook hookNamed(const char* name) {
    if (same(name, "hook-start")) return Hook::start;
    if (same(name, "hook-end")) return Hook::end;
    if (same(name, "hook-context")) return Hook::context;
    if (same(name, "hook-gate")) return Hook::gate;
    if (same(name, "hook-notice")) return Hook::notice;
    return Hook::none;
}

// The terminal number in /proc/self/stat as a device path; empty when there is none.
void controllingTerminal(char* out, size_t capacity) {
    out[0] = 0;
    long f = sys(SYS_openat, AT_FDCWD, reinterpret_cast<long>("/proc/self/stat"), O_RDONLY | O_CLOEXEC);
    if (f < 0) return;
    char buf[1024];
    long n = readSome(static_cast<int>(f), buf, sizeof buf - 1);
    sys(SYS_close, f);
    if (n <= 0) return;
    // Fields after the command name, which is in parentheses and may hold blanks: state, parent,
    // group, session, terminal.
    long close = -1;
    for (long i = 0; i < n; ++i)
        if (buf[i] == ')') close = i;
    if (close < 0) return;
    long i = close + 1;
    long fields[5] = {0, 0, 0, 0, 0};
    for (int field = 0; field < 5; ++field) {
        while (i < n && buf[i] == ' ') ++i;
        if (i >= n) return;
        if (field == 0) {  // the state letter
            ++i;
            continue;
        }
        bool negative = buf[i] == '-';
        if (negative) ++i;
        if (i >= n || buf[i] < '0' || buf[i] > '9') return;
        long v = 0;
        while (i < n && buf[i] >= '0' && buf[i] <= '9') v = v * 10 + (buf[i++] - '0');
        fields[field] = negative ? -v : v;
    }
    const long ttyNr = fields[4] & 0xffffffffL;
    if (ttyNr == 0) return;
    const unsigned long major = (static_cast<unsigned long>(ttyNr) >> 8) & 0xfff;
    const unsigned long minor = (static_cast<unsigned long>(ttyNr) & 0xff) | ((static_cast<unsigned long>(ttyNr) >> 12) & 0xfff00);
    Buffer b{out, capacity - 1};
    unsigned long number;
    if (major >= 136 && major <= 143) {
        b.put("/dev/pts/");
        number = (major - 136) * 256 + minor;
    } else if (major == 4 && minor < 64) {
        b.put("/dev/tty");
        number = minor;
    } else {
        return;
    }
    char digits[24];
    int count = 0;
    do digits[count++] = static_cast<char>('0' + number % 10);
    while ((number /= 10) != 0);
    while (count > 0) b.put(digits[--count]);
    out[b.ok ? b.size : 0] = 0;
}

// What was read of standard input goes back in front of the usual start, as if unread: a
// memory file in its place holds it.
bool putBackInput(size_t size) {
    long fd = sys(SYS_memfd_create, reinterpret_cast<long>("tarvish-input"), 0);
    if (fd < 0) return false;
    bool ok = writeAll(static_cast<int>(fd), inputBytes, size) && sys(SYS_lseek, fd, 0, SEEK_SET) == 0 &&
              sys(SYS_dup2, fd, 0) == 0;
    sys(SYS_close, fd);
    return ok;
}

// Runs the hook and exits, or returns when main() should run it instead (nothing sent yet).
void runHook(Hook hook, char** envp) {
    const char* socket = env(envp, "TARVISH_SOCKET");
    if (!*socket || same(env(envp, "TARVISH_DISABLE"), "1")) exitNow(0);
    const char* session = env(envp, "TARVISH_SESSION");
    if (length(session) > maxEnvBytes || !validText(session)) return;
    // A terminal on a standard stream (a person trying it by hand): the usual way.
    if (isTerminal(0)) return;
    if (hook == Hook::context && (isTerminal(1) || isTerminal(2))) return;

    size_t inputSize = 0;
    for (;;) {
        long n = readSome(0, inputBytes + inputSize, 65536);
        if (n <= 0) break;
        inputSize += static_cast<size_t>(n);
        if (inputSize > maxInputBytes) break;
    }
    Compactor::Member members[] = {{"hook_event_name"}, {"session_id"}, {"agent_id"}};
    Buffer payload{payloadBytes, sizeof payloadBytes};
    if (!Compactor(inputBytes, inputSize, payload, members, 3).run()) {
        if (!putBackInput(inputSize)) exitNow(0);
        return;
    }
    // A member of the hook's JSON as a JSON string: the text when it is one, else the fallback.
    auto member = [&](const Compactor::Member& m, const char* fallback, Buffer& out) {
        if (m.isString) out.put(m.text(payload), m.size);
        else out.put(fallback);
    };
    char tty[64] = {0};
    if (hook == Hook::context) controllingTerminal(tty, sizeof tty);

    // The notice, then the request that wants an answer, then both joined; each line without its
    // newline, members in the order the usual way writes them.
    Buffer request{requestBytes, sizeof requestBytes};
    request.put(R"({"kind":"hook","payload":)");
    request.put(payload.data, payload.size);
    request.put(R"(,"txSession":)");
    putString(request, session);
    request.put('}');
    const size_t noticeSize = request.size;
    if (hook == Hook::context) {
        request.put(R"({"event":)");
        member(members[0], R"("UserPromptSubmit")", request);
        request.put(R"(,"kind":"pending","payload":)");
        request.put(payload.data, payload.size);
        request.put(R"(,"tty":)");
        putString(request, tty);
        request.put(R"(,"txSession":)");
        putString(request, session);
        request.put('}');
    } else if (hook == Hook::gate) {
        request.put(R"({"agent":)");
        member(members[2], R"("")", request);
        request.put(R"(,"kind":"gate","session":)");
        member(members[1], R"("")", request);
        request.put(R"(,"txSession":)");
        putString(request, session);
        request.put('}');
    }
    const size_t pairSize = request.size;
    const bool wantsAnswer = pairSize > noticeSize;
    if (wantsAnswer) {
        request.put(R"({"kind":"joined","notice":)");
        request.put(requestBytes, noticeSize);
        request.put(R"(,"then":)");
        request.put(requestBytes + noticeSize, pairSize - noticeSize);
        request.put('}');
    }
    if (!request.ok) {
        if (!putBackInput(inputSize)) exitNow(0);
        return;
    }

    const long started = nowMs();
    // Sends one line within the time left; exits when the gate's budget is spent (allow) or no
    // application is behind the socket.
    auto send = [&](size_t at, size_t size, bool answered) {
        long connect = connectTimeoutMs;
        long answer = answered ? answerTimeoutMs : noticeTimeoutMs;
        if (hook == Hook::gate) {
            long left = gateBudgetMs - (nowMs() - started);
            if (left <= 0) exitNow(0);
            if (left < connect) connect = left;
            if (left < answer) answer = left;
        }
        Exchange e = exchange(socket, requestBytes + at, size, connect, answer);
        if (!e.connected) exitNow(0);
        return e;
    };
    if (!wantsAnswer) {
        send(0, noticeSize, false);
        exitNow(0);
    }
    // The notice and the request after it go on one connection; an application from before
    // joined requests refuses the kind without acting on it, and gets the two one by one.
    Exchange e = send(pairSize, request.size - pairSize, true);
    if (refusedKind(e)) {
        send(0, noticeSize, false);
        e = send(noticeSize, pairSize - noticeSize, true);
    }
    if (e.answered) printAnswer(e);
    exitNow(0);
}

}  // namespace

// Called from the entry point with the stack as the kernel left it (argc, argv..., 0, envp...);
// returns when the C library should start as usual.
extern "C" void tarvish_quick_main(long* stack) {
    const long argc = stack[0];
    char** argv = reinterpret_cast<char**>(stack + 1);
    char** envp = argv + argc + 1;
    if (argc < 2) return;
    Hook hook = hookNamed(argv[1]);
    if (hook != Hook::none) runHook(hook, envp);
}

// The entry point: the quick path first; when it returns, the C library's own _start with the
// stack pointer and %rdx (the exit function the kernel hands over) as they were.
__asm__(
    ".text\n"
    ".globl tarvish_entry\n"
    ".type tarvish_entry,@function\n"
    "tarvish_entry:\n"
    "  mov %rsp, %rbx\n"
    "  mov %rdx, %r12\n"
    "  mov %rsp, %rdi\n"
    "  and $-16, %rsp\n"
    "  call tarvish_quick_main\n"
    "  mov %rbx, %rsp\n"
    "  mov %r12, %rdx\n"
    "  jmp _start\n"
    ".size tarvish_entry, .-tarvish_entry\n");
