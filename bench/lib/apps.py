"""Starting the two programs the whole-program benchmarks compare, each in a home of its own.

Tarvish (tarvish-app of a build tree) and the minimal GTK4 terminal (minimal_terminal, built from
bench/reference/MinimalTerminal.c). Both get a fresh HOME and data folders; Tarvish is driven
through its hook socket (debug commands, TARVISH_DEBUG=1), the minimal terminal through the
BENCH_* variables it reads. Each program object can ping its main loop: Tarvish answers `ping`
on the main thread, the minimal terminal answers its echo socket on its main loop.
"""
import json
import os
import shutil
import signal
import socket
import subprocess
import tempfile
import time

CLOCK_TICKS = os.sysconf("SC_CLK_TCK")


def thread_cpu(pid):
    """CPU seconds per thread of a process: {tid: (name, seconds)}; threads that ended are gone."""
    out = {}
    try:
        tids = os.listdir(f"/proc/{pid}/task")
    except OSError:
        return out
    for tid in tids:
        try:
            with open(f"/proc/{pid}/task/{tid}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        name = stat[stat.index("(") + 1 : stat.rindex(")")]
        fields = stat[stat.rindex(")") + 2 :].split()
        out[int(tid)] = (name, (int(fields[11]) + int(fields[12])) / CLOCK_TICKS)
    return out


def cpu_between(pid, before, after):
    """(main thread's CPU seconds, every other thread's) spent between two thread_cpu samples."""
    main = other = 0.0
    for tid, (_, seconds) in after.items():
        spent = seconds - before.get(tid, ("", 0.0))[1]
        if tid == pid:
            main += spent
        else:
            other += spent
    return main, other


def rss_mib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    return 0.0


def shared_libraries(pid):
    libs = set()
    with open(f"/proc/{pid}/maps") as f:
        for line in f:
            parts = line.split()
            if len(parts) >= 6 and ".so" in parts[5]:
                libs.add(parts[5])
    return len(libs)


def _talk(path, line, timeout=10):
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
        s.settimeout(timeout)
        s.connect(path)
        s.sendall(line.encode() + b"\n")
        data = b""
        while not data.endswith(b"\n"):
            chunk = s.recv(65536)
            if not chunk:
                break
            data += chunk
        return data.decode(errors="replace")


class Program:
    """One started program; `argv_prefix` lets the caller start it through a timer."""

    name = ""

    def __init__(self, tree, argv_prefix=()):
        self.tree = tree
        self.root = tempfile.mkdtemp(prefix=f"bench-{self.name}-")
        self.home = os.path.join(self.root, "home")
        os.makedirs(self.home)
        self.env = dict(os.environ)
        self.env.update(
            HOME=self.home,
            XDG_CONFIG_HOME=os.path.join(self.root, "config"),
            XDG_CACHE_HOME=os.path.join(self.root, "cache"),
            XDG_DATA_HOME=os.path.join(self.root, "share"),
            GTK_A11Y="none",
        )
        for key in list(self.env):
            if key.startswith("TARVISH_") or key.startswith("BENCH_"):
                del self.env[key]
        self.argv_prefix = list(argv_prefix)
        self.proc = None
        self.pid = None

    def stop(self):
        """Ends the program (started directly or through a timer) and removes its folders."""
        if self.pid and (not self.proc or self.pid != self.proc.pid):
            try:
                os.kill(self.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
            deadline = time.monotonic() + 10
            while time.monotonic() < deadline and os.path.exists(f"/proc/{self.pid}"):
                time.sleep(0.02)
        if self.proc and self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        shutil.rmtree(self.root, ignore_errors=True)

    def start(self, type_text=None, tabs=1, type_when_asked=False):
        """Starts the program; the text is typed into its first tab once it runs, or only at
        type_now() with type_when_asked."""
        self.type_when_asked = type_when_asked
        self._prepare(type_text, tabs)
        self.proc = subprocess.Popen(self.argv_prefix + self.argv(), env=self.env, stdout=subprocess.PIPE
                                     if self.argv_prefix else subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if not self.argv_prefix:
            self.pid = self.proc.pid
        return self.proc

    def ping(self):
        """Round trip through the main loop in seconds, None when nobody answered."""
        start = time.monotonic()
        try:
            answer = _talk(self.ping_socket(), self.ping_line())
        except OSError:
            return None
        return time.monotonic() - start if answer else None

    def settle(self, quiet=0.05, times=10, timeout=20):
        """Waits until the main loop answers within `quiet` seconds `times` pings in a row (the
        first frames are drawn and the start-up work is done), at most `timeout` seconds."""
        deadline = time.monotonic() + timeout
        calm = 0
        while calm < times and time.monotonic() < deadline:
            took = self.ping()
            calm = calm + 1 if took is not None and took < quiet else 0
            time.sleep(0.02)


class Tarvish(Program):
    name = "tarvish"

    def _prepare(self, type_text, tabs):
        self.data = os.path.join(self.root, "data")
        self.project = os.path.join(self.root, "project")
        os.makedirs(self.data)
        os.makedirs(self.project)
        with open(os.path.join(self.data, "config.json"), "w") as f:
            json.dump({"launchClaude": False, "firstRunDone": True}, f)  # straight to the tab, as after the first run
        self.env.update(TARVISH_DIR=self.data, TARVISH_DEBUG="1")
        self.type_text = type_text
        self.tabs = tabs

    def argv(self):
        return [os.path.join(self.tree, "tarvish-app"), "--project", self.project]

    def ping_socket(self):
        return os.path.join(self.data, "run", f"mac-{self.pid}.sock")

    def ping_line(self):
        return '{"kind":"ping"}'

    def ready(self, timeout=60):
        """Waits for the socket and the first tab; opens the other tabs and types the text."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if os.path.exists(self.ping_socket()):
                try:
                    if "error" not in _talk(self.ping_socket(), '{"kind":"debug-screen"}'):
                        break
                except OSError:
                    pass
            time.sleep(0.02)
        else:
            raise RuntimeError(f"Tarvish (process {self.pid}) did not open its socket and a tab")
        for _ in range(self.tabs - 1):
            _talk(self.ping_socket(), json.dumps({"kind": "debug-newtab", "project": self.project}))
        if self.type_text and not self.type_when_asked:
            self.type_now()

    def type_now(self):
        _talk(self.ping_socket(), json.dumps({"kind": "debug-type", "text": self.type_text}))


class Minimal(Program):
    name = "minimal"

    def _prepare(self, type_text, tabs):
        self.echo = os.path.join(self.root, "echo.sock")
        self.env.update(BENCH_ECHO=self.echo, BENCH_TABS=str(tabs))
        if type_text:
            self.env["BENCH_TYPE"] = type_text
            if self.type_when_asked:
                self.env["BENCH_TYPE_WHEN_ASKED"] = "1"

    def type_now(self):
        _talk(self.echo, "type")

    def argv(self):
        return [os.path.join(self.tree, "minimal_terminal")]

    def ping_socket(self):
        return self.echo

    def ping_line(self):
        return "ping"

    def ready(self, timeout=60):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if os.path.exists(self.echo) and self.ping() is not None:
                return
            time.sleep(0.02)
        raise RuntimeError("the minimal terminal did not start")
