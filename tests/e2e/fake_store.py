#!/usr/bin/env python3
"""A fake of the maker's Hong Kong store, for tests and the demo.

Answers HTTPS on port 443 of a loopback address with small fixture pages,
and records every request it receives, one JSON object a line: the request
line, the headers in the order they came, and the body.

Which page answers depends on the form body "imei=<IMEI>": the page
<pages>/<IMEI>.html when there is one, else <pages>/default.html.

  fake_store.py --cert store.crt --key store.key --pages pages/ \
      --log requests.jsonl [--address 127.0.0.1]

Prints "listening <address>" once it listens. Without --address it takes
the first of 127.0.0.1, 127.0.0.2, ... whose port 443 is free.
"""

import argparse
import base64
import http.server
import json
import os
import re
import socket
import ssl
import sys
import threading

_lock = threading.Lock()


class StoreHandler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def _record(self, body):
        entry = {
            "requestline": self.requestline,
            "method": self.command,
            "path": self.path,
            "version": self.request_version,
            "headers": [[k, v] for k, v in self.headers.items()],
            "body": base64.b64encode(body).decode("ascii"),
        }
        with _lock, open(self.server.log_path, "a", encoding="utf-8") as log:
            log.write(json.dumps(entry) + "\n")

    def _page_for(self, body):
        imei = body[len(b"imei="):] if body.startswith(b"imei=") else b""
        name = imei.decode("latin-1")
        if re.fullmatch(r"[A-Za-z0-9_-]+", name):
            path = os.path.join(self.server.pages, name + ".html")
            if os.path.isfile(path):
                return path
        return os.path.join(self.server.pages, "default.html")

    def _answer(self):
        length = int(self.headers.get("Content-Length", "0") or 0)
        body = self.rfile.read(length) if length > 0 else b""
        self._record(body)
        with open(self._page_for(body), "rb") as page:
            content = page.read()
        self.send_response(200)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Content-Length", str(len(content)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(content)

    do_POST = do_GET = do_HEAD = do_PUT = _answer

    def log_message(self, *args):
        pass


def bind_server(address):
    candidates = [address] if address else [f"127.0.0.{n}" for n in range(1, 30)]
    for candidate in candidates:
        try:
            return http.server.ThreadingHTTPServer((candidate, 443), StoreHandler)
        except OSError:
            if address:
                raise
    sys.exit("fake_store: no free loopback address with port 443")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--pages", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--address")
    args = parser.parse_args()

    server = bind_server(args.address)
    server.daemon_threads = True
    server.pages = args.pages
    server.log_path = args.log
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    print("listening", server.server_address[0], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
