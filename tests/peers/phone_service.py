#!/usr/bin/env python3
"""The maker's phone service for the tests, on 127.0.0.1: the relay mailbox and the push
endpoints. Prints {"port": N} on its first line, then serves until killed.

Relay: GET /api/relay/pull?box=&dir=&after= holds up to HOLD seconds (argv[1], default 5) for
frames after the cursor and answers {"last": cursor, "frames": [...]}; POST /api/relay/send with
{"box", "dir", "frames"} appends. Any other POST under /api/ is recorded and answered {}.
Control: POST /control/fail {"path", "count", "status"} makes the next `count` requests to that
path answer `status`; GET /control/log gives every request seen ({"method", "path", "query",
"body"}), oldest first."""
import json
import sys
import threading
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

HOLD = float(sys.argv[1]) if len(sys.argv) > 1 else 5.0
lock = threading.Condition()
boxes = {}      # (box, dir) -> list of frames; a frame's cursor is its index + 1
failures = {}   # path -> [count, status]
log = []


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self, status, body):
        data = json.dumps(body).encode()
        self.send_response(status)
        self.send_header("content-type", "application/json")
        self.send_header("content-length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def failing(self, path):
        with lock:
            rule = failures.get(path)
            if rule and rule[0] > 0:
                rule[0] -= 1
                return rule[1]
        return None

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        query = dict(urllib.parse.parse_qsl(url.query, keep_blank_values=True))
        if url.path == "/control/log":
            with lock:
                return self.answer(200, log)
        with lock:
            log.append({"method": "GET", "path": url.path, "query": url.query, "body": None})
        status = self.failing(url.path)
        if status:
            return self.answer(status, {"error": "failing on request"})
        if url.path != "/api/relay/pull":
            return self.answer(404, {})
        key = (query.get("box", ""), query.get("dir", ""))
        after = int(query.get("after") or 0)
        with lock:
            lock.wait_for(lambda: len(boxes.get(key, [])) > after, timeout=HOLD)
            frames = boxes.get(key, [])
            self.answer(200, {"last": str(len(frames)), "frames": frames[after:]})

    def do_POST(self):
        url = urllib.parse.urlsplit(self.path)
        length = int(self.headers.get("content-length") or 0)
        raw = self.rfile.read(length)
        try:
            body = json.loads(raw)
        except ValueError:
            body = None
        if url.path == "/control/fail":
            with lock:
                failures[body["path"]] = [int(body.get("count", 1)), int(body.get("status", 500))]
            return self.answer(200, {})
        with lock:
            log.append({"method": "POST", "path": url.path, "query": url.query, "body": body})
        status = self.failing(url.path)
        if status:
            return self.answer(status, {"error": "failing on request"})
        if url.path == "/api/relay/send":
            if not isinstance(body, dict) or not isinstance(body.get("frames"), list):
                return self.answer(400, {})
            with lock:
                boxes.setdefault((body.get("box", ""), body.get("dir", "")), []).extend(body["frames"])
                lock.notify_all()
            return self.answer(200, {})
        if url.path.startswith("/api/"):
            return self.answer(200, {})
        return self.answer(404, {})


def main():
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    print(json.dumps({"port": server.server_address[1]}), flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
