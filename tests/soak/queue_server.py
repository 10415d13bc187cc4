"""A queue server for the soak: answers every GET with a queue of N numbers, or never answers.
Each answer has the next version, as a real service's would after a change, so the board's
polls overlap as they may then.

Usage: queue_server.py PORT (good N | hang)
"""
import itertools
import json
import sys
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

port, mode = int(sys.argv[1]), sys.argv[2]
count = int(sys.argv[3]) if mode == "good" else 0
lists = {"wait": [str(100 + i) for i in range(count)], "done": list(range(count))}
versions = itertools.count(1)


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def do_GET(self):
        if mode == "hang":
            # Hold the connection until the board gives up on it.
            self.connection.recv(1)
            return
        document = json.dumps({**lists, "version": next(versions)}).encode()
        self.send_response(200)
        self.send_header("Content-Type", "text/plain; charset=utf-8")
        self.send_header("Content-Length", str(len(document)))
        self.end_headers()
        self.wfile.write(document)

    def log_message(self, *args):
        pass


class Server(ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        pass  # a board that gave up on an answer is no news here


Server(("127.0.0.1", port), Handler).serve_forever()
