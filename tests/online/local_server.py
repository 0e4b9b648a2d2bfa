#!/usr/bin/env python3
"""A local HTTP(S) server for the online tests, bound to 127.0.0.1 on a free port.

Prints the port on the first line of standard output, then serves until it is killed or its
lifetime ends. Every request is appended to the log file as one JSON line (method, path,
headers, body). The reply is the current content of the reply file with the given status, so
a test may change it between requests; a file "route-<hex of the path>" beside it answers
requests for that path (without the query) instead, as HTML when it starts with "<". With --chunked the reply goes out in chunks without
announcing its length; with --filler N it is N filler bytes generated on the fly (also in
chunks), for replies too large to keep in a file. In silent mode connections are accepted and
never answered.
"""
import argparse
import http.server
import json
import os
import socket
import ssl
import sys
import threading
import time


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--log", required=True)
    parser.add_argument("--reply", required=True)
    parser.add_argument("--status", type=int, default=200)
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--silent", action="store_true")
    parser.add_argument("--chunked", action="store_true")
    parser.add_argument("--filler", type=int, default=0)
    parser.add_argument("--lifetime", type=float, default=300)
    args = parser.parse_args()

    # The server ends on its own even if the test that started it dies.
    threading.Timer(args.lifetime, lambda: os._exit(0)).start()

    if args.silent:
        listener = socket.socket()
        listener.bind(("127.0.0.1", 0))
        listener.listen(16)
        print(listener.getsockname()[1], flush=True)
        held = []
        while True:
            connection, _ = listener.accept()
            held.append(connection)

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def handle_any(self):
            length = int(self.headers.get("Content-Length") or 0)
            body = self.rfile.read(length) if length else b""
            entry = {
                "method": self.command,
                "path": self.path,
                "headers": {k: v for k, v in self.headers.items()},
                "body": body.decode("latin-1"),
            }
            with open(args.log, "a", encoding="utf-8") as log:
                log.write(json.dumps(entry) + "\n")
            if args.filler or args.chunked:
                self.send_chunked()
                return
            reply, kind = self.reply_for_path()
            self.send_response(args.status)
            self.send_header("Content-Type", kind)
            self.send_header("Content-Length", str(len(reply)))
            self.end_headers()
            self.wfile.write(reply)

        def reply_for_path(self):
            path = self.path.split("?", 1)[0]
            route = os.path.join(os.path.dirname(args.reply),
                                 "route-" + path.encode("utf-8").hex())
            if os.path.exists(route):
                with open(route, "rb") as f:
                    reply = f.read()
                return reply, "text/html" if reply.startswith(b"<") else "application/json"
            with open(args.reply, "rb") as f:
                return f.read(), "application/json"

        def pieces(self, size=65536):
            if args.filler:
                left = args.filler
                while left > 0:
                    yield b"x" * min(size, left)
                    left -= size
                return
            with open(args.reply, "rb") as f:
                reply = f.read()
            for start in range(0, len(reply), size):
                yield reply[start:start + size]

        def send_chunked(self):
            self.send_response(args.status)
            self.send_header("Content-Type", "application/json")
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            for piece in self.pieces():
                self.wfile.write(b"%x\r\n" % len(piece) + piece + b"\r\n")
            self.wfile.write(b"0\r\n\r\n")

        do_GET = handle_any
        do_POST = handle_any

        def log_message(self, *unused):
            pass

    class Server(http.server.ThreadingHTTPServer):
        def handle_error(self, request, client_address):
            # A client that refuses a reply part-way closes the connection; that is expected.
            if not isinstance(sys.exc_info()[1], ConnectionError):
                super().handle_error(request, client_address)

    server = Server(("127.0.0.1", 0), Handler)
    if args.cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.cert, args.key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
