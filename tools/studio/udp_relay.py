"""The relay's UDP side for the studio: the path the beat takes to the artist.

UdpRelay answers the artist's hellos, sends beat messages cut into fragments
in the YBU1 datagram layout, resends the fragments the artist asks for again,
and, when asked to, offers a direct path that answers probes on a loopback
address only. For the loss tests it can drop a share of its beat datagrams
(or the next few it sends, to put a loss at a chosen place) and swap
neighbours to reorder them; for the cushion tests it can hold every
datagram it sends for a fixed time, so the artist measures that round trip.

Datagram header: b"YBU1", one type byte, an 8-byte token (the relay ticket,
or the direct-path token on the direct path), then the payload by type, all
numbers little-endian.
"""
import ipaddress
import os
import random
import select
import socket
import struct
import threading
import time

MAGIC = b"YBU1"
HELLO, HELLO_ECHO, BEAT, ASK_AGAIN, PROBE, PROBE_REPLY = range(1, 7)
HEADER_SIZE = 13
BEAT_FIELDS = struct.Struct("<iiiHH")  # stream, seq, startSeq, index, count
FRAGMENT_PAYLOAD = 1000                # keeps every beat datagram below 1230 bytes
DIRECT_LIFE = 3.0                      # seconds a direct path lives without a probe
HISTORY = 8192                         # fragments kept for resending
HOLD_LIMIT = 0.02                      # seconds a reordered datagram waits at most


def header(kind, token):
    return MAGIC + bytes([kind]) + token


def beat_fragment(token, stream, seq, start_seq, index, count, payload):
    return header(BEAT, token) + BEAT_FIELDS.pack(stream, seq, start_seq, index, count) + payload


def read_header(data):
    """(type, token) of a datagram longer than the header, else None."""
    if len(data) < HEADER_SIZE or data[:4] != MAGIC:
        return None
    return data[4], data[5:13]


def read_ask_again(data):
    """(stream, [seq, ...]) of an ask-again datagram, else None."""
    if len(data) < 19:
        return None
    stream, n = struct.unpack_from("<ih", data, 13)
    if n < 1 or n > 50 or len(data) < 19 + 4 * n:
        return None
    return stream, list(struct.unpack_from("<%di" % n, data, 19))


def is_loopback(host):
    try:
        return ipaddress.ip_address(host).is_loopback
    except ValueError:
        return False


class UdpRelay:
    """One artist's UDP path. host is where the relay side listens: 127.0.0.1
    unless a test puts it on a private network namespace's address."""

    def __init__(self, host="127.0.0.1", port=0, ticket=None, direct=False,
                 loss=0.0, reorder=0.0, delay=0.0, jitter=0.0, seed=None):
        self.ticket = ticket if ticket is not None else os.urandom(8)
        if len(self.ticket) != 8:
            raise ValueError("the ticket is 8 bytes")
        self.host = host
        self.loss = loss
        self.reorder = reorder
        self.delay = delay
        self.jitter = min(jitter, delay)  # each datagram waits delay ± jitter
        self.random = random.Random(seed)
        self.stream = self.random.randrange(1, 2 ** 31)
        self.next_seq = 1

        self.relay_socket = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.relay_socket.bind((host, port))
        self.direct_socket = None
        self.direct_token = None
        if direct:
            self.direct_token = os.urandom(8)
            self.direct_socket = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            self.direct_socket.bind(("127.0.0.1", 0))

        self.lock = threading.Lock()
        self.artist = None            # the artist's address on the relay path
        self.artist_direct = None     # and on the direct path
        self.direct_heard = -1e12
        self.history = {}             # seq -> (index, count, startSeq, payload)
        self.held = None              # a datagram waiting to be sent late
        self.drop_count = 0           # beat datagrams still to drop on their first send
        self.counts = {"hellos": 0, "asks": 0, "asked": 0, "resent": 0,
                       "sent": 0, "dropped": 0, "probes": 0, "direct": 0}
        self.heard_artist = threading.Event()
        self.stopping = threading.Event()
        self.thread = threading.Thread(target=self._serve, name="studio UDP", daemon=True)

    # The relay's offers, as its WebSocket "ok" and "udp_direct" carry them.
    @property
    def port(self):
        return self.relay_socket.getsockname()[1]

    @property
    def direct_port(self):
        return self.direct_socket.getsockname()[1] if self.direct_socket else 0

    def udp_offer(self):
        return {"id": self.ticket.hex(), "ip": self.host, "port": self.port}

    def direct_offer(self):
        if not self.direct_socket:
            return None
        return {"key": self.direct_token.hex(), "to": [["127.0.0.1", self.direct_port]]}

    def start(self):
        self.thread.start()
        return self

    def stop(self):
        self.stopping.set()
        if self.thread.is_alive():
            self.thread.join(2)
        self.relay_socket.close()
        if self.direct_socket:
            self.direct_socket.close()

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()

    def stats(self):
        with self.lock:
            return dict(self.counts)

    def direct_alive(self):
        with self.lock:
            return self.artist_direct is not None and time.monotonic() - self.direct_heard < DIRECT_LIFE

    def new_stream(self):
        """Starts a fresh run of sequence numbers, as after the producer restarts."""
        with self.lock:
            self.stream = self.random.randrange(1, 2 ** 31)
            self.history.clear()

    def set_conditions(self, loss=None, reorder=None, delay=None):
        """Changes the line's loss, reordering and delay while it runs; each
        applies from the next datagram on. None leaves one as it is."""
        with self.lock:
            for name, value in (("loss", loss), ("reorder", reorder), ("delay", delay)):
                if value is not None:
                    setattr(self, name, float(value))

    def drop_next(self, count):
        """Drops the next count beat datagrams on their first send; resends go."""
        with self.lock:
            self.drop_count = count

    def send_message(self, message):
        """Sends one beat message as fragments; returns their sequence numbers."""
        pieces = [message[i:i + FRAGMENT_PAYLOAD] for i in range(0, len(message), FRAGMENT_PAYLOAD)] or [b""]
        with self.lock:
            first = self.next_seq
            seqs = list(range(first, first + len(pieces)))
            self.next_seq += len(pieces)
            for index, (seq, piece) in enumerate(zip(seqs, pieces)):
                self.history[seq] = (index, len(pieces), first, piece)
                self.history.pop(seq - HISTORY, None)
        for seq in seqs:
            self._send_beat(seq, resend=False)
        return seqs

    def _send_beat(self, seq, resend):
        with self.lock:
            fragment = self.history.get(seq)
            if fragment is None:
                return
            index, count, start, payload = fragment
            direct = self.artist_direct is not None and time.monotonic() - self.direct_heard < DIRECT_LIFE
            target = self.artist_direct if direct else self.artist
            if target is None:
                return
            sock = self.direct_socket if direct else self.relay_socket
            token = self.direct_token if direct else self.ticket
            datagram = beat_fragment(token, self.stream, seq, start, index, count, payload)
            self.counts["resent" if resend else "sent"] += 1
            if direct:
                self.counts["direct"] += 1
            chosen = not resend and self.drop_count > 0
            if chosen:
                self.drop_count -= 1
            # Drawn for every datagram, so a seed's run of losses stays the same.
            if self.random.random() < self.loss or chosen:
                self.counts["dropped"] += 1
                return
            if self.held is None and self.random.random() < self.reorder:
                self.held = (sock, datagram, target, time.monotonic())
                return
            late, self.held = self.held, None
        self._write(sock, datagram, target)
        if late:
            self._write(*late[:3])

    def _flush_held(self, older_than=0.0):
        """Sends a held datagram that no later one has overtaken in time."""
        with self.lock:
            late = self.held
            if late is None or time.monotonic() - late[3] < older_than:
                return
            self.held = None
        self._write(*late[:3])

    def _write(self, sock, datagram, target):
        if self.delay > 0.0:
            with self.lock:
                wait = self.delay + self.random.uniform(-self.jitter, self.jitter)
            timer = threading.Timer(wait, self._send_now, (sock, datagram, target))
            timer.daemon = True
            timer.start()
        else:
            self._send_now(sock, datagram, target)

    @staticmethod
    def _send_now(sock, datagram, target):
        try:
            sock.sendto(datagram, target)
        except OSError:
            pass  # the artist will ask again, or the relay has stopped

    def _serve(self):
        sockets = [self.relay_socket] + ([self.direct_socket] if self.direct_socket else [])
        while not self.stopping.is_set():
            try:
                ready, _, _ = select.select(sockets, [], [], 0.01)
            except (OSError, ValueError):
                return
            self._flush_held(older_than=HOLD_LIMIT)
            for sock in ready:
                try:
                    data, sender = sock.recvfrom(2048)
                except OSError:
                    continue
                if sock is self.relay_socket:
                    self._on_relay(data, sender)
                else:
                    self._on_direct(data, sender)

    def _on_relay(self, data, sender):
        head = read_header(data)
        if head is None or head[1] != self.ticket:
            return
        kind = head[0]
        if kind == HELLO and len(data) >= 21:
            with self.lock:
                self.artist = sender
                self.counts["hellos"] += 1
            self._write(self.relay_socket, header(HELLO_ECHO, self.ticket) + data[13:21] + b"\0", sender)
            self.heard_artist.set()
        elif kind == ASK_AGAIN:
            # The loss holds on the way back too: an ask can go missing.
            with self.lock:
                lost = self.random.random() < self.loss
                if lost:
                    self.counts["asks lost"] = self.counts.get("asks lost", 0) + 1
            if not lost:
                self._on_ask(data)

    def _on_direct(self, data, sender):
        head = read_header(data)
        if head is None or head[1] != self.direct_token or not is_loopback(sender[0]):
            return
        kind = head[0]
        if kind == PROBE and len(data) >= 21:
            with self.lock:
                self.artist_direct = sender
                self.direct_heard = time.monotonic()
                self.counts["probes"] += 1
            self._write(self.direct_socket, data[:4] + bytes([PROBE_REPLY]) + data[5:], sender)
        elif kind == ASK_AGAIN:
            self._on_ask(data)

    def _on_ask(self, data):
        ask = read_ask_again(data)
        if ask is None:
            return
        stream, seqs = ask
        with self.lock:
            if stream != self.stream:
                return
            self.counts["asks"] += 1
            self.counts["asked"] += len(seqs)
        for seq in seqs:
            self._send_beat(seq, resend=True)
