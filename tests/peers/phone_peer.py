#!/usr/bin/env python3
"""A phone for the tests: reads a pairing link, reaches the computer over its local WebSocket or
through the relay mailbox, and speaks sealed frames (ChaCha20-Poly1305 under the link key, nonce
| ciphertext | tag, base64url without padding).

Usage: phone_peer.py LINK (--ws PORT | --relay BASE)
LINK is the pairing link text, or @FILE to read it from a file. Control is one JSON object per
line on stdin; events are one JSON object per line on stdout:
  {"send": {...}}           seal a message and send it
  {"sendWrongKey": {...}}   seal a message under another key and send it
  {"sendRaw": "text"}       send a text message as it is
  {"sendBinary": "hex"}     send a binary message
  {"sendBig": n}            send a text message of n characters
  {"resend": i}             send again the i-th frame sent (0 first, -1 last)
  {"reflect": true}         send back the last frame received
  {"ping": true}            a WebSocket ping; answers {"ev": "pong", "ms": ...}
  {"close": true}           close and exit
Events: {"ev": "ready", "host", "name"}, {"ev": "connected"}, {"ev": "msg", "msg": {...}},
{"ev": "bad", "frame"}, {"ev": "closed", "code"}, {"ev": "error", "what"}.
Checks RFC 8439's AEAD test vector first and exits 3 when the library disagrees."""
import asyncio
import base64
import json
import os
import sys
import time
import urllib.parse
import urllib.request

from cryptography.hazmat.primitives.ciphers.aead import ChaCha20Poly1305
import websockets


def check_rfc8439():
    key = bytes(range(0x80, 0xA0))
    nonce = bytes.fromhex("070000004041424344454647")
    aad = bytes.fromhex("50515253c0c1c2c3c4c5c6c7")
    text = (b"Ladies and Gentlemen of the class of '99: If I could offer you only one tip for the "
            b"future, sunscreen would be it.")
    sealed = ChaCha20Poly1305(key).encrypt(nonce, text, aad)
    if (sealed[:16].hex() != "d31a8d34648e60db7b86afbc53ef7ec2"
            or sealed[-16:].hex() != "1ae10b594f09e26a7e902ecbd0600691"):
        sys.exit(3)


def b64url_encode(data):
    return base64.urlsafe_b64encode(data).decode().rstrip("=")


def b64url_decode(text):
    text = text.replace("+", "-").replace("/", "_")
    return base64.urlsafe_b64decode(text + "=" * (-len(text) % 4))


def emit(**event):
    sys.stdout.write(json.dumps(event) + "\n")
    sys.stdout.flush()


class Phone:
    def __init__(self, link):
        url = urllib.parse.urlsplit(link)
        if url.scheme != "tarvish" or url.netloc != "pair":
            raise SystemExit("not a pairing link")
        query = urllib.parse.parse_qs(url.query, keep_blank_values=True)
        self.host = query["host"][0]
        self.key = b64url_decode(query["k"][0])
        self.name = query["n"][0]
        if len(self.key) != 32:
            raise SystemExit("not a 32-byte key")
        self.sent = []
        self.last_in = None

    def seal(self, message, key=None):
        nonce = os.urandom(12)
        data = json.dumps(message, separators=(",", ":")).encode()
        frame = b64url_encode(nonce + ChaCha20Poly1305(key or self.key).encrypt(nonce, data, None))
        return frame

    def open(self, frame):
        try:
            raw = b64url_decode(frame)
            if len(raw) < 28:
                return None
            message = json.loads(ChaCha20Poly1305(self.key).decrypt(raw[:12], raw[12:], None))
            return message if isinstance(message, dict) else None
        except Exception:
            return None

    def arrived(self, frame):
        self.last_in = frame
        message = self.open(frame)
        if message is None:
            emit(ev="bad", frame=frame[:80])
        else:
            emit(ev="msg", msg=message)

    def frame_for(self, command):
        if "send" in command:
            frame = self.seal(command["send"])
            self.sent.append(frame)
            return frame
        if "sendWrongKey" in command:
            return self.seal(command["sendWrongKey"], os.urandom(32))
        if "sendRaw" in command:
            return command["sendRaw"]
        if "sendBig" in command:
            return "!" * int(command["sendBig"])
        if "resend" in command:
            return self.sent[int(command["resend"])]
        if "reflect" in command:
            return self.last_in
        return None


async def lines():
    loop = asyncio.get_running_loop()
    reader = asyncio.StreamReader(limit=1 << 26)
    await loop.connect_read_pipe(lambda: asyncio.StreamReaderProtocol(reader), sys.stdin)
    while True:
        line = await reader.readline()
        if not line:
            return
        line = line.strip()
        if line:
            yield json.loads(line)


async def run_ws(phone, port):
    async with websockets.connect("ws://127.0.0.1:%d/" % port, max_size=None, ping_interval=None) as ws:
        emit(ev="connected")

        async def listen():
            try:
                async for message in ws:
                    if isinstance(message, str):
                        phone.arrived(message)
            except websockets.ConnectionClosed:
                pass
            emit(ev="closed", code=ws.close_code)

        listener = asyncio.create_task(listen())
        async for command in lines():
            try:
                if command.get("close"):
                    await ws.close()
                    break
                if "ping" in command:
                    start = time.monotonic()
                    waiter = await ws.ping()
                    await waiter
                    emit(ev="pong", ms=(time.monotonic() - start) * 1000)
                    continue
                if "sendBinary" in command:
                    await ws.send(bytes.fromhex(command["sendBinary"]))
                    continue
                frame = phone.frame_for(command)
                if frame is not None:
                    await ws.send(frame)
            except websockets.ConnectionClosed:
                emit(ev="error", what="closed")
        await listener


def http(method, url, body=None):
    data = json.dumps(body).encode() if body is not None else None
    request = urllib.request.Request(url, data=data, method=method)
    if data is not None:
        request.add_header("content-type", "application/json")
    with urllib.request.urlopen(request, timeout=30) as answer:
        return answer.status, answer.read()


async def run_relay(phone, base):
    import hashlib
    box = hashlib.sha256(b"tarvish-relay" + phone.key).hexdigest()
    loop = asyncio.get_running_loop()
    stop = asyncio.Event()
    emit(ev="connected")

    async def poll():
        after = None
        while not stop.is_set():
            query = {"box": box, "dir": "m2p"}
            if after is not None:
                query["after"] = after
            url = base + "/api/relay/pull?" + urllib.parse.urlencode(query)
            try:
                status, body = await loop.run_in_executor(None, http, "GET", url)
                answer = json.loads(body)
                after = answer["last"]
                for frame in answer.get("frames", []):
                    phone.arrived(frame)
            except Exception:
                await asyncio.sleep(0.2)

    poller = asyncio.create_task(poll())
    async for command in lines():
        if command.get("close"):
            break
        frame = phone.frame_for(command)
        if frame is None:
            continue
        body = {"box": box, "dir": "p2m", "frames": [frame]}
        try:
            await loop.run_in_executor(None, http, "POST", base + "/api/relay/send", body)
        except Exception as error:
            emit(ev="error", what=str(error))
    stop.set()
    poller.cancel()


def main():
    check_rfc8439()
    link = sys.argv[1]
    if link.startswith("@"):
        with open(link[1:]) as f:
            link = f.read().strip()
    phone = Phone(link)
    emit(ev="ready", host=phone.host, name=phone.name)
    if sys.argv[2] == "--ws":
        asyncio.run(run_ws(phone, int(sys.argv[3])))
    else:
        asyncio.run(run_relay(phone, sys.argv[3].rstrip("/")))


if __name__ == "__main__":
    main()
