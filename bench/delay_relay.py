"""A loopback TCP relay that delays traffic, and watches TLS handshakes.

DelayRelay listens on port 443 of a loopback address of its own and passes
every connection on to an upstream server, holding each chunk for a fixed
delay in each direction, so that a round trip through it costs twice the
delay. A new connection costs one more round trip before its first bytes
reach the server: the TCP handshake, which loopback completes at once.

It counts the TCP connections, the TLS ClientHello records the clients
send (plaintext handshake records of type 0x16 whose message type is 1),
and tells full handshakes from resumed ones by the server's ServerHello: in
TLS 1.3 a resumed handshake's ServerHello carries the pre_shared_key
extension, in TLS 1.2 it echoes the session id the client offered.

  relay = DelayRelay(("127.0.0.1", 443), delay=0.025)
  address = relay.start()      # e.g. "127.0.98.1"
  ...
  relay.counts()               # {"connections": 1, "client_hellos": 1, ...}
  relay.stop()
"""

import asyncio
import socket
import threading

_HANDSHAKE = 0x16
_CHANGE_CIPHER_SPEC = 0x14
_APPLICATION_DATA = 0x17
_CLIENT_HELLO = 1
_SERVER_HELLO = 2
_EXTENSION_PRE_SHARED_KEY = 41
_EXTENSION_SUPPORTED_VERSIONS = 43
_TLS13 = b"\x03\x04"


class _Records:
    """Whole TLS records out of one direction of a byte stream."""

    def __init__(self):
        self.buffer = b""

    def feed(self, data):
        """The (type, payload) of each record that `data` completes."""
        self.buffer += data
        records = []
        while len(self.buffer) >= 5:
            length = int.from_bytes(self.buffer[3:5], "big")
            if len(self.buffer) < 5 + length:
                break
            records.append((self.buffer[0], self.buffer[5:5 + length]))
            self.buffer = self.buffer[5 + length:]
        return records


def _client_hello_session_id(message):
    """The legacy session id of a ClientHello message (type and length
    first)."""
    at = 4 + 2 + 32
    return message[at + 1:at + 1 + message[at]] if len(message) > at else b""


def _server_hello_resumes(message, offered_session_id):
    """Whether a ServerHello message accepts a resumption."""
    at = 4 + 2 + 32
    if len(message) <= at:
        return False
    session_id = message[at + 1:at + 1 + message[at]]
    at += 1 + message[at] + 2 + 1  # session id, cipher suite, compression
    extensions = {}
    if len(message) >= at + 2:
        end = at + 2 + int.from_bytes(message[at:at + 2], "big")
        at += 2
        while at + 4 <= min(end, len(message)):
            kind = int.from_bytes(message[at:at + 2], "big")
            size = int.from_bytes(message[at + 2:at + 4], "big")
            extensions[kind] = message[at + 4:at + 4 + size]
            at += 4 + size
    if extensions.get(_EXTENSION_SUPPORTED_VERSIONS) == _TLS13:
        return _EXTENSION_PRE_SHARED_KEY in extensions
    return bool(offered_session_id) and session_id == offered_session_id


class _HandshakeWatch:
    """What one connection's plaintext handshake records show."""

    def __init__(self, count):
        self.count = count  # count(name) bumps one of the relay's counters
        self.client = _Records()
        self.server = _Records()
        self.client_encrypting = False
        self.server_hello_seen = False
        self.offered_session_id = b""

    def client_bytes(self, data):
        if self.client_encrypting:
            return
        for kind, payload in self.client.feed(data):
            if kind in (_CHANGE_CIPHER_SPEC, _APPLICATION_DATA):
                # From here on the client's records are encrypted.
                self.client_encrypting = True
                return
            if kind == _HANDSHAKE and payload[:1] == bytes([_CLIENT_HELLO]):
                self.count("client_hellos")
                self.offered_session_id = _client_hello_session_id(payload)
                self.server_hello_seen = False

    def server_bytes(self, data):
        if self.server_hello_seen:
            return
        for kind, payload in self.server.feed(data):
            if kind == _HANDSHAKE and payload[:1] == bytes([_SERVER_HELLO]):
                self.server_hello_seen = True
                self.server.buffer = b""
                if _server_hello_resumes(payload, self.offered_session_id):
                    self.count("resumed_handshakes")
                else:
                    self.count("full_handshakes")
                return


class DelayRelay:
    """The relay; see the module's comment."""

    def __init__(self, upstream, delay, addresses=None):
        self.upstream = upstream
        self.delay = delay
        self.addresses = addresses or [f"127.0.98.{n}" for n in range(1, 60)]
        self.loop = asyncio.new_event_loop()
        self.thread = threading.Thread(target=self.loop.run_forever, daemon=True)
        self.lock = threading.Lock()
        self._counts = {"connections": 0, "client_hellos": 0,
                        "full_handshakes": 0, "resumed_handshakes": 0}

    def start(self):
        """Listens on the first free address; returns it."""
        self.thread.start()
        future = asyncio.run_coroutine_threadsafe(self._listen(), self.loop)
        return future.result(timeout=10)

    def stop(self):
        async def close():
            self.server.close()
            # Connections still open end with the relay.
            current = asyncio.current_task()
            tasks = [t for t in asyncio.all_tasks() if t is not current]
            for task in tasks:
                task.cancel()
            await asyncio.gather(*tasks, return_exceptions=True)
            await self.server.wait_closed()
        asyncio.run_coroutine_threadsafe(close(), self.loop).result(timeout=10)
        self.loop.call_soon_threadsafe(self.loop.stop)
        self.thread.join(timeout=10)

    def counts(self):
        """The counters so far, as a copy."""
        with self.lock:
            return dict(self._counts)

    async def _listen(self):
        for address in self.addresses:
            try:
                self.server = await asyncio.start_server(
                    self._relay, address, 443)
                return address
            except OSError:
                continue
        raise RuntimeError("no loopback address with port 443 free for the relay")

    def _count(self, name):
        with self.lock:
            self._counts[name] += 1

    async def _relay(self, client_reader, client_writer):
        accepted = self.loop.time()
        self._count("connections")
        try:
            server_reader, server_writer = await asyncio.open_connection(
                *self.upstream)
        except OSError:
            client_writer.close()
            return
        watch = _HandshakeWatch(self._count)
        # asyncio sets TCP_NODELAY on its sockets: a chunk leaves as soon as
        # its delay is over. The client's first bytes reach the server a
        # round trip later than on an open connection: the TCP handshake,
        # which loopback completed at once.
        await asyncio.gather(
            self._pump(client_reader, client_writer, server_writer,
                       watch.client_bytes, not_before=accepted + 2 * self.delay),
            self._pump(server_reader, server_writer, client_writer,
                       watch.server_bytes, not_before=accepted))
        for writer in (client_writer, server_writer):
            writer.close()

    async def _pump(self, reader, reader_writer, writer, watch, not_before):
        """Passes one direction on, from `reader` to `writer`, each chunk
        `delay` after it arrived and never before `not_before` + `delay`.
        `reader_writer` is the writer of the reader's own socket."""
        queue = asyncio.Queue()
        receiving = reader_writer.get_extra_info("socket")
        sending = writer.get_extra_info("socket")

        async def send():
            while True:
                due, data = await queue.get()
                wait = due - self.loop.time()
                if wait > 0:
                    await asyncio.sleep(wait)
                try:
                    if data is None:
                        if writer.can_write_eof():
                            writer.write_eof()
                        return
                    writer.write(data)
                    # Sending puts the kernel back to delaying its
                    # acknowledgements on this socket.
                    _acknowledge_at_once(sending)
                    await writer.drain()
                except (ConnectionError, OSError):
                    return

        sender = asyncio.ensure_future(send())
        while True:
            try:
                _acknowledge_at_once(receiving)
                data = await reader.read(65536)
            except (ConnectionError, OSError):
                data = b""
            due = max(self.loop.time(), not_before) + self.delay
            if not data:
                queue.put_nowait((due, None))
                break
            watch(data)
            queue.put_nowait((due, data))
        await sender


def _acknowledge_at_once(sock):
    """Has the kernel acknowledge what `sock` receives at once, until it
    next sends (TCP_QUICKACK). Left to its delayed acknowledgement, a peer
    that writes twice with Nagle's algorithm on (the fake store writes a
    reply's headers, then its body) would wait up to 40 ms for the relay,
    which is no part of the network the relay stands for."""
    sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_QUICKACK, 1)
