"""Clients that hold connections to a server open and do nothing useful.

Crowd keeps, on a thread of its own, `idle` connections that send nothing,
`slow` ones that begin a request and then send a byte of a header every
second, never ending it, and `refused` ones that send, a byte every tenth
of a second, requests the page server refuses (no access token), one after
another for as long as the server keeps the connection. Each is opened
again a moment after the server closes it, so that as many are held as the
server lets be held.

  with Crowd(port, host, idle=100, slow=100, refused=1) as crowd:
      ...                    # the page's requests, timed
  crowd.reopened             # connections the server closed, by kind
"""

import selectors
import socket
import threading
import time

TICK = 0.1
SLOW_EVERY = 1.0
REOPEN_AFTER = 0.2


class _Client:

    def __init__(self, kind):
        self.kind = kind
        self.sock = None
        self.sent = 0            # of the refused kind's request
        self.next_send = 0.0
        self.reopen_at = 0.0


class Crowd:

    def __init__(self, port, host, idle=100, slow=100, refused=1):
        self.port = port
        self.head = (f"GET /api/progress HTTP/1.1\r\nHost: {host}\r\n"
                     "X-Slow: ").encode()
        self.refused_request = (f"GET /api/progress HTTP/1.1\r\nHost: {host}"
                                "\r\n\r\n").encode()
        self.clients = ([_Client("idle") for _ in range(idle)] +
                        [_Client("slow") for _ in range(slow)] +
                        [_Client("refused") for _ in range(refused)])
        self.reopened = {"idle": 0, "slow": 0, "refused": 0}
        self.refusals = 0        # replies the refused kind got
        self.selector = selectors.DefaultSelector()
        self.stopping = threading.Event()
        self.thread = threading.Thread(target=self._run, daemon=True)

    def __enter__(self):
        now = time.monotonic()
        for client in self.clients:
            self._open(client, now)
        self.thread.start()
        return self

    def __exit__(self, *exc):
        self.stopping.set()
        self.thread.join()
        for client in self.clients:
            self._close(client)
        self.selector.close()

    def held(self):
        """How many of the crowd's connections are open now (as far as the
        crowd knows)."""
        return sum(1 for client in self.clients if client.sock is not None)

    def _open(self, client, now):
        try:
            sock = socket.create_connection(("127.0.0.1", self.port), 5)
        except OSError:
            client.reopen_at = now + REOPEN_AFTER
            return
        sock.setblocking(False)
        client.sock = sock
        client.sent = 0
        client.next_send = now + (SLOW_EVERY if client.kind == "slow" else TICK)
        self.selector.register(sock, selectors.EVENT_READ, client)
        if client.kind == "slow":
            self._send(client, self.head)

    def _close(self, client):
        if client.sock is not None:
            self.selector.unregister(client.sock)
            client.sock.close()
            client.sock = None

    def _send(self, client, data):
        try:
            client.sock.send(data)
            return True
        except (BlockingIOError, InterruptedError):
            return True
        except OSError:
            return False

    def _lost(self, client, now):
        self._close(client)
        self.reopened[client.kind] += 1
        client.reopen_at = now + REOPEN_AFTER

    def _run(self):
        while not self.stopping.is_set():
            for key, _ in self.selector.select(TICK):
                client = key.data
                try:
                    data = client.sock.recv(65536)
                except (BlockingIOError, InterruptedError):
                    continue
                except OSError:
                    data = b""
                if data.startswith(b"HTTP/1.1 403"):
                    self.refusals += 1
                if not data:
                    self._lost(client, time.monotonic())
            now = time.monotonic()
            for client in self.clients:
                if client.sock is None:
                    if now >= client.reopen_at:
                        self._open(client, now)
                    continue
                if client.kind == "idle" or now < client.next_send:
                    continue
                if client.kind == "slow":
                    byte = b"a"
                    client.next_send += SLOW_EVERY
                else:
                    byte = self.refused_request[client.sent:client.sent + 1]
                    client.sent = (client.sent + 1) % len(self.refused_request)
                    client.next_send += TICK
                if not self._send(client, byte):
                    self._lost(client, now)
