#!/usr/bin/env python3
"""A WebSocket client for the phone listener's tests, written from RFC 6455 on plain sockets so
that it can do what a well-behaved library will not: open many connections and leave them idle or
half way through the opening handshake, send frames of any shape (unmasked, reserved bits set,
text that is not UTF-8) and stream a message of hundreds of megabytes without holding it.

Usage: ws_raw_peer.py PORT
Control is one JSON object per line on stdin; events are one JSON object per line on stdout.
Connection ids count from 0 in the order opened.
  {"open": n, "host": "127.0.0.1", "upgrade": true}   n connections; with upgrade each sends the
      opening request and waits for the answer; {"request": "text"} sends that text instead and
      does not wait; neither: connected only. Answers {"ev": "opened", "ids": [...],
      "status": [...]} (the answer's status code, 0 when not waited for or none came).
  {"send": id, "frames": [{"op": 1, "fin": true, "text": "...", "hex": "...", "mask": true,
      "rsv": 0}]}                                       frames as given (masked unless "mask" false)
  {"stream": id, "op": 1, "size": N, "fragment": M}    one message of N bytes, as one frame or as
      fragments of M bytes; stops once the computer closes. Answers {"ev": "streamed", "id",
      "sent", "code"} (bytes sent, and the close code received or null).
  {"close": [ids]} or {"close": "all"}                  closes them (no closing handshake)
Events besides: {"ev": "text", "id", "text"}, {"ev": "pong", "id", "hex"}, {"ev": "answer", "id",
"status"} (the answer to a "request" sent),
{"ev": "closed", "id", "code"} when the computer ended a connection (code: of its close frame, or
null when it sent none)."""
import json
import os
import selectors
import socket
import struct
import sys
import base64

PORT = int(sys.argv[1])
selector = selectors.DefaultSelector()
conns = {}
ZEROS = bytes(1 << 20)


def emit(**event):
    sys.stdout.write(json.dumps(event) + "\n")
    sys.stdout.flush()


def frame(op, payload, fin=True, mask=True, rsv=0):
    head = bytes([(0x80 if fin else 0) | (rsv << 4) | op])
    n = len(payload)
    bit = 0x80 if mask else 0
    if n < 126:
        head += bytes([bit | n])
    elif n < 65536:
        head += bytes([bit | 126]) + struct.pack(">H", n)
    else:
        head += bytes([bit | 127]) + struct.pack(">Q", n)
    if not mask:
        return head + payload
    key = os.urandom(4)
    return head + key + bytes(b ^ key[i % 4] for i, b in enumerate(payload))


def header(op, length, fin):
    """A masked frame header with the mask key 0, so that the payload goes out as it is."""
    head = bytes([(0x80 if fin else 0) | op])
    if length < 126:
        head += bytes([0x80 | length])
    elif length < 65536:
        head += bytes([0x80 | 126]) + struct.pack(">H", length)
    else:
        head += bytes([0x80 | 127]) + struct.pack(">Q", length)
    return head + b"\0\0\0\0"


class Conn:
    def __init__(self, cid, sock):
        self.id = cid
        self.sock = sock
        self.inbuf = b""
        self.code = None
        self.upgraded = False
        self.answered = False
        self.ended = False
        self.stream = None  # a message being streamed: frames to go, the header and payload left

    def read(self):
        try:
            data = self.sock.recv(1 << 16)
        except BlockingIOError:
            return
        except OSError:
            data = b""
        if not data:
            self.end()
            return
        if not self.upgraded:
            # The answer to a request not waited for: its status is told once.
            if not self.answered:
                self.answered = True
                line = data.split(b"\r\n", 1)[0].split(b" ")
                emit(ev="answer", id=self.id, status=int(line[1]) if len(line) > 1 and line[1].isdigit() else 0)
            return
        self.inbuf += data
        while True:
            if len(self.inbuf) < 2:
                return
            op = self.inbuf[0] & 0x0F
            n = self.inbuf[1] & 0x7F
            at = 2
            if n == 126:
                if len(self.inbuf) < 4:
                    return
                n = struct.unpack(">H", self.inbuf[2:4])[0]
                at = 4
            elif n == 127:
                if len(self.inbuf) < 10:
                    return
                n = struct.unpack(">Q", self.inbuf[2:10])[0]
                at = 10
            if len(self.inbuf) < at + n:
                return
            payload = self.inbuf[at:at + n]
            self.inbuf = self.inbuf[at + n:]
            if op == 1:
                emit(ev="text", id=self.id, text=payload.decode("utf-8", "replace"))
            elif op == 10:
                emit(ev="pong", id=self.id, hex=payload.hex())
            elif op == 8:
                self.code = struct.unpack(">H", payload[:2])[0] if len(payload) >= 2 else 1005
                if self.stream is None:
                    # Answer the close as the protocol asks, then wait for the computer to end.
                    try:
                        self.sock.sendall(frame(8, payload[:2]))
                    except OSError:
                        pass

    def drop(self):
        """Closes the socket; False when it was closed already."""
        if self.ended:
            return False
        self.ended = True
        try:
            selector.unregister(self.sock)
        except (KeyError, ValueError):
            pass
        self.sock.close()
        return True

    def end(self):
        if not self.drop():
            return
        if self.stream is not None:
            emit(ev="streamed", id=self.id, sent=self.stream["sent"], code=self.code)
            self.stream = None
        emit(ev="closed", id=self.id, code=self.code)

    def write(self):
        s = self.stream
        if s is None:
            return
        if self.code is not None:
            # The computer closed: a client stops sending (mid-frame, so it just goes).
            self.finish_stream()
            self.sock.shutdown(socket.SHUT_WR)
            return
        for _ in range(8):
            if s["head"]:
                data = s["head"]
            elif s["left"] > 0:
                data = memoryview(ZEROS)[:min(len(ZEROS), s["left"])]
            elif s["frames"]:
                s["head"], s["left"] = s["frames"].pop(0)
                continue
            else:
                self.finish_stream()
                return
            try:
                n = self.sock.send(data)
            except BlockingIOError:
                return
            except OSError:
                self.end()
                return
            if s["head"]:
                s["head"] = s["head"][n:]
            else:
                s["left"] -= n
                s["sent"] += n

    def finish_stream(self):
        emit(ev="streamed", id=self.id, sent=self.stream["sent"], code=self.code)
        self.stream = None
        selector.modify(self.sock, selectors.EVENT_READ, self)


def open_conns(command):
    host = command.get("host", "127.0.0.1")
    family = socket.AF_INET6 if ":" in host else socket.AF_INET
    ids, status = [], []
    for _ in range(int(command["open"])):
        sock = socket.socket(family, socket.SOCK_STREAM)
        sock.settimeout(60)
        sock.connect((host, PORT))
        cid = len(conns)
        conn = Conn(cid, sock)
        conns[cid] = conn
        code = 0
        if command.get("upgrade"):
            key = base64.b64encode(os.urandom(16)).decode()
            sock.sendall(("GET / HTTP/1.1\r\nHost: %s:%d\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                          "Sec-WebSocket-Key: %s\r\nSec-WebSocket-Version: 13\r\n\r\n" % (host, PORT, key)).encode())
            answer = b""
            while b"\r\n\r\n" not in answer:
                data = sock.recv(4096)
                if not data:
                    break
                answer += data
            line = answer.split(b"\r\n", 1)[0].split(b" ")
            code = int(line[1]) if len(line) > 1 and line[1].isdigit() else 0
            conn.upgraded = code == 101
            conn.inbuf = answer.split(b"\r\n\r\n", 1)[1] if b"\r\n\r\n" in answer else b""
        elif "request" in command:
            sock.sendall(command["request"].encode())
        sock.setblocking(False)
        selector.register(sock, selectors.EVENT_READ, conn)
        ids.append(cid)
        status.append(code)
    emit(ev="opened", ids=ids, status=status)


def send_frames(command):
    conn = conns[int(command["send"])]
    data = b""
    for f in command["frames"]:
        payload = bytes.fromhex(f["hex"]) if "hex" in f else f.get("text", "").encode()
        data += frame(int(f.get("op", 1)), payload, f.get("fin", True), f.get("mask", True), int(f.get("rsv", 0)))
    conn.sock.setblocking(True)
    try:
        conn.sock.sendall(data)
    except OSError:
        pass
    conn.sock.setblocking(False)


def start_stream(command):
    conn = conns[int(command["stream"])]
    size = int(command["size"])
    op = int(command.get("op", 1))
    fragment = int(command.get("fragment", 0)) or size
    frames = []
    at = 0
    while at < size:
        n = min(fragment, size - at)
        frames.append((header(op if at == 0 else 0, n, at + n >= size), n))
        at += n
    conn.stream = {"frames": frames, "head": b"", "left": 0, "sent": 0}
    selector.modify(conn.sock, selectors.EVENT_READ | selectors.EVENT_WRITE, conn)


def command_line(line):
    command = json.loads(line)
    if "open" in command:
        open_conns(command)
    elif "send" in command:
        send_frames(command)
    elif "stream" in command:
        start_stream(command)
    elif "close" in command:
        which = list(conns) if command["close"] == "all" else command["close"]
        for cid in which:
            conns[cid].drop()
        emit(ev="closedAll", ids=which)


def main():
    os.set_blocking(sys.stdin.fileno(), False)
    selector.register(sys.stdin, selectors.EVENT_READ, None)
    pending = b""
    emit(ev="ready")
    while True:
        for key, mask in selector.select():
            if key.data is None:
                data = os.read(sys.stdin.fileno(), 1 << 16)
                if not data:
                    return
                pending += data
                while b"\n" in pending:
                    line, pending = pending.split(b"\n", 1)
                    if line.strip():
                        command_line(line)
                continue
            conn = key.data
            if mask & selectors.EVENT_READ and not conn.ended:
                conn.read()
            if mask & selectors.EVENT_WRITE and not conn.ended:
                conn.write()


if __name__ == "__main__":
    main()
