#!/usr/bin/python3
"""A queue service that misbehaves on request, for the board's fault matrix.

It listens on 127.0.0.1 on the port given as its argument, or on a free one with none or 0,
and says "ready <port>" on stdout. The driver steers it through stdin, one JSON object a
line, each naming the fault that every poll from now on gets: {"tick": 7, "fault": "status",
"code": 404, ...}. Each command is acknowledged on stdout with "ok <tick>" once it is in
force (for "refuse", once the port is closed). Every request is logged on stderr with its number, the tick it
was served for and what it got. Raw sockets throughout, so each fault is exactly the
bytes on the wire that it says.
"""

import json
import random
import socket
import sys
import threading
import time

HOST = "127.0.0.1"
QUEUE_PATH = "/api/v1/queue"
# Bounds every wait on a client, so no thread outlives the run by much.
READ_TIMEOUT_S = 5
HOLD_LIMIT_S = 60

log_lock = threading.Lock()


def log(text):
    with log_lock:
        print(text, file=sys.stderr, flush=True)


def queue_document(wait, done):
    # Numbers and strings mixed, as the service may send either.
    def items(count, base):
        return [base + i if i % 2 else str(base + i) for i in range(count)]
    return json.dumps({"wait": items(wait, 100), "done": items(done, 5000)}).encode()


def response(status, body, content_type="application/json", extra=()):
    reasons = {200: "OK", 201: "Created", 301: "Moved Permanently", 404: "Not Found",
               500: "Internal Server Error"}
    head = [f"HTTP/1.1 {status} {reasons.get(status, 'Status')}",
            f"Content-Length: {len(body)}", "Connection: close", *extra]
    if content_type is not None:
        head.append(f"Content-Type: {content_type}")
    return ("\r\n".join(head) + "\r\n\r\n").encode("latin-1") + body


def redirect(port, location):
    return response(301, b"", content_type=None, extra=[f"Location: http://{HOST}:{port}{location}"])


def read_request(conn):
    """The request line of one GET, or None if the client went away first."""
    conn.settimeout(READ_TIMEOUT_S)
    data = b""
    try:
        while b"\r\n\r\n" not in data and len(data) < 65536:
            chunk = conn.recv(4096)
            if not chunk:
                return None
            data += chunk
    except OSError:
        return None
    return data.split(b"\r\n", 1)[0].decode("latin-1")


def hold_open(conn, seconds):
    """Keeps the connection silent for `seconds`; how long the client stayed, if it left
    before, else None."""
    start = time.monotonic()
    while (left := start + seconds - time.monotonic()) > 0:
        conn.settimeout(min(left, 1.0))
        try:
            if not conn.recv(4096):
                return time.monotonic() - start
        except socket.timeout:
            continue
        except OSError:
            return time.monotonic() - start
    return None


# An oversized answer comes at the pace of a gigabit link. Unpaced, a sender on loopback can
# outrun a reader that a busy machine has not scheduled, and Qt's network thread reads a
# chunked body for as long as bytes are waiting, before the board sees any of them.
LINK_BYTES_PER_S = 125_000_000


def send_big(conn, size, chunked):
    """`size` bytes of a JSON-looking document, with a length or chunked."""
    head = ["HTTP/1.1 200 OK", "Content-Type: application/json", "Connection: close"]
    head.append("Transfer-Encoding: chunked" if chunked else f"Content-Length: {size}")
    conn.sendall(("\r\n".join(head) + "\r\n\r\n").encode())
    opening, closing = b'{"wait": ["', b'"], "done": []}'
    filler = b"7" * 65536
    sent = 0

    start = time.monotonic()

    def put(piece):
        nonlocal sent
        conn.sendall(b"%x\r\n%s\r\n" % (len(piece), piece) if chunked else piece)
        sent += len(piece)
        ahead = start + sent / LINK_BYTES_PER_S - time.monotonic()
        if ahead > 0:
            time.sleep(ahead)

    # How far it got, for the log; the kernel's socket buffers hold a good part of it.
    try:
        put(opening)
        while sent < size - len(closing):
            put(filler[: size - len(closing) - sent])
        put(closing)
        if chunked:
            conn.sendall(b"0\r\n\r\n")
    except OSError as error:
        return f"client gone after {sent} of {size} bytes ({error.strerror or error})"
    return f"sent all {sent} bytes"


def serve_poll(conn, fault, port):
    """Answers a fresh poll as `fault` says; returns what the log should say it got."""
    kind = fault["fault"]
    if kind == "good":
        # A send to a client that already left may still succeed, so watch for it leaving.
        if fault.get("delay") and (stayed := hold_open(conn, fault["delay"])) is not None:
            return f"client left after {stayed:.1f} s, before the answer"
        conn.sendall(response(200, queue_document(fault["wait"], fault["done"]),
                              content_type=fault.get("content_type", "application/json")))
        return "answered"
    if kind == "status":
        conn.sendall(response(fault["code"], queue_document(fault["wait"], fault["done"])))
        return f"answered {fault['code']}"
    if kind == "hang":
        stayed = hold_open(conn, HOLD_LIMIT_S)
        return f"client left after {stayed:.1f} s" if stayed is not None else "held to the limit"
    if kind == "loop":
        conn.sendall(redirect(port, "/loop"))
        return "redirected to /loop"
    if kind == "chain":
        conn.sendall(redirect(port, f"/chain/{fault['hops'] - 1}/{fault['wait']}/{fault['done']}"))
        return "redirected into the chain"
    if kind == "cut_short":
        # The whole document goes out, so only the missing tail can tell it is cut.
        body = queue_document(fault["wait"], fault["done"])
        promised = len(body) + 4096
        conn.sendall(response(200, body).replace(b"Content-Length: %d\r\n" % len(body),
                                                 b"Content-Length: %d\r\n" % promised))
        return f"sent {len(body)} of {promised} promised bytes, then closed"
    if kind == "raw":
        conn.sendall(random.Random(fault["seed"]).randbytes(fault["size"]))
        return "sent random bytes instead of an answer"
    if kind == "body":
        conn.sendall(response(200, body_of(fault), content_type=fault.get("content_type")))
        return "answered"
    if kind == "big":
        return send_big(conn, fault["size"], fault["chunked"])
    if kind == "reset":
        # A zero linger turns the close into a reset.
        conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\x01\x00\x00\x00\x00\x00\x00\x00")
        return "reset the connection"
    raise ValueError(f"unknown fault {kind!r}")


def body_of(fault):
    """The odd bodies of the "body" fault, made here so the commands stay short."""
    what = fault["body"]
    if what == "random":
        return random.Random(fault["seed"]).randbytes(fault["size"])
    if what == "bad_utf8":
        # Bytes that are never UTF-8, inside otherwise good strings.
        return queue_document(fault["wait"], fault["done"]).replace(b'"1', b'"\xff\xfe1')
    if what == "nested":
        depth = fault["depth"]
        return b'{"wait": [' + b"[" * depth + b"]" * depth + b'], "done": []}'
    raise ValueError(f"unknown body {what!r}")


def serve_hop(path, port):
    """Follow-up requests of redirects, told apart by their path."""
    if path == "/loop":
        return redirect(port, QUEUE_PATH), "redirected back to the queue"
    parts = path.split("/")
    if len(parts) == 5 and parts[1] == "chain":
        left, wait, done = int(parts[2]), int(parts[3]), int(parts[4])
        if left == 0:
            return response(200, queue_document(wait, done)), "end of the chain, answered"
        return redirect(port, f"/chain/{left - 1}/{wait}/{done}"), f"redirected, {left} to go"
    return response(404, b"{}"), "unknown path"


class Server:
    def __init__(self, port):
        # Kept once bound, so a port closed for "refuse" opens again at the same place.
        self.port = port
        self.fault = {"tick": 0, "fault": "good", "wait": 0, "done": 0}
        self.listener = None
        self.requests = 0
        self.lock = threading.Lock()

    def open(self):
        if self.listener:
            return
        listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        listener.bind((HOST, self.port))
        listener.listen(64)
        self.port = listener.getsockname()[1]
        self.listener = listener
        threading.Thread(target=self.accept_loop, args=(listener,), daemon=True).start()

    def close(self):
        if self.listener:
            # shutdown wakes the accept loop; close alone does not.
            try:
                self.listener.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            self.listener.close()
            self.listener = None

    def accept_loop(self, listener):
        while True:
            try:
                conn, _ = listener.accept()
            except OSError:
                return
            threading.Thread(target=self.handle, args=(conn,), daemon=True).start()

    def handle(self, conn):
        with conn:
            line = read_request(conn)
            with self.lock:
                self.requests += 1
                number, fault = self.requests, self.fault
            if line is None:
                log(f"request #{number}: client left before asking")
                return
            parts = line.split(" ")
            path = parts[1] if len(parts) == 3 else ""
            try:
                if path == QUEUE_PATH:
                    what = serve_poll(conn, fault, self.port)
                else:
                    raw, what = serve_hop(path, self.port)
                    conn.sendall(raw)
            except OSError as error:
                what = f"client gone ({error.strerror or error})"
            log(f"request #{number} tick {fault['tick']} {fault['fault']} {path or line!r}: {what}")

    def command(self, text):
        fault = json.loads(text)
        if fault["fault"] == "refuse":
            self.close()
        else:
            self.open()
        with self.lock:
            self.fault = fault
        print(f"ok {fault['tick']}", flush=True)


def main():
    server = Server(int(sys.argv[1]) if len(sys.argv) > 1 else 0)
    try:
        server.open()
    except OSError as error:
        print(f"error cannot listen on {HOST}:{server.port}: {error.strerror}", flush=True)
        return 1
    print(f"ready {server.port}", flush=True)
    for text in sys.stdin:
        if not text.strip():
            continue
        try:
            server.command(text)
        except OSError as error:
            print(f"error cannot listen on {HOST}:{server.port}: {error.strerror}", flush=True)
            return 1
    server.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
