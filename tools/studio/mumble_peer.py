"""A Mumble 1.3 client for the studio: the producer's side of a voice room.

Written from the server's protocol documentation: every control message is a
2-byte big-endian type, a 4-byte big-endian length and a protobuf payload;
voice goes through the TLS connection inside UDPTunnel messages as the
"legacy" packet (codec and target byte, [session from the server], sequence,
Opus length with its terminator bit, Opus payload). The protobuf classes are
built here from a table of the fields used, with python3-protobuf, so neither
a .proto file nor protoc is needed.
"""

import socket
import ssl
import struct
import threading
import time

import numpy as np
from google.protobuf import descriptor_pb2, message_factory

import refcodecs

_F = descriptor_pb2.FieldDescriptorProto
_KINDS = {
    "uint32": _F.TYPE_UINT32, "uint64": _F.TYPE_UINT64, "int32": _F.TYPE_INT32,
    "bool": _F.TYPE_BOOL, "string": _F.TYPE_STRING, "bytes": _F.TYPE_BYTES,
}

# (message, type code, [(field number, name, kind, repeated)])
_SCHEMA = [
    ("Version", 0, [(1, "version", "uint32", False), (2, "release", "string", False),
                    (3, "os", "string", False), (4, "os_version", "string", False)]),
    ("UDPTunnel", 1, [(1, "packet", "bytes", False)]),
    ("Authenticate", 2, [(1, "username", "string", False), (2, "password", "string", False),
                         (3, "tokens", "string", True), (4, "celt_versions", "int32", True),
                         (5, "opus", "bool", False)]),
    ("Ping", 3, [(1, "timestamp", "uint64", False)]),
    ("Reject", 4, [(1, "type", "uint32", False), (2, "reason", "string", False)]),
    ("ServerSync", 5, [(1, "session", "uint32", False), (2, "max_bandwidth", "uint32", False),
                       (3, "welcome_text", "string", False), (4, "permissions", "uint64", False)]),
    ("ChannelRemove", 6, [(1, "channel_id", "uint32", False)]),
    ("ChannelState", 7, [(1, "channel_id", "uint32", False), (2, "parent", "uint32", False),
                         (3, "name", "string", False), (8, "temporary", "bool", False)]),
    ("UserRemove", 8, [(1, "session", "uint32", False), (2, "actor", "uint32", False),
                       (3, "reason", "string", False), (4, "ban", "bool", False)]),
    ("UserState", 9, [(1, "session", "uint32", False), (2, "actor", "uint32", False),
                      (3, "name", "string", False), (4, "user_id", "uint32", False),
                      (5, "channel_id", "uint32", False), (9, "self_mute", "bool", False),
                      (10, "self_deaf", "bool", False)]),
    ("PermissionDenied", 12, [(1, "permission", "uint32", False), (2, "channel_id", "uint32", False),
                              (3, "session", "uint32", False), (4, "reason", "string", False),
                              (5, "type", "uint32", False), (6, "name", "string", False)]),
    ("CodecVersion", 21, [(1, "alpha", "int32", False), (2, "beta", "int32", False),
                          (3, "prefer_alpha", "bool", False), (4, "opus", "bool", False)]),
]


def _build_messages():
    proto = descriptor_pb2.FileDescriptorProto(name="studio_mumble.proto", package="studio_mumble",
                                               syntax="proto2")
    for name, _, fields in _SCHEMA:
        message = proto.message_type.add(name=name)
        for number, field, kind, repeated in fields:
            message.field.add(name=field, number=number, type=_KINDS[kind],
                              label=_F.LABEL_REPEATED if repeated else _F.LABEL_OPTIONAL)
    classes = message_factory.GetMessages([proto])
    return {name: classes["studio_mumble." + name] for name, _, _ in _SCHEMA}


MESSAGES = _build_messages()
TYPE_OF = {name: code for name, code, _ in _SCHEMA}
NAME_OF = {code: name for name, code, _ in _SCHEMA}

OPUS = 4
RATE = 48000
FRAME = 960  # 20 ms


def frame(message, **fields):
    """One control message, header and payload."""
    payload = MESSAGES[message](**fields).SerializeToString()
    return struct.pack(">HI", TYPE_OF[message], len(payload)) + payload


def raw_frame(code, payload):
    return struct.pack(">HI", code, len(payload)) + payload


def put_varint(value):
    """Mumble's own variable-length integer (non-negative values)."""
    if value < 0x80:
        return bytes([value])
    if value < 0x4000:
        return struct.pack(">H", value | 0x8000)
    if value < 0x200000:
        return bytes([0xC0 | (value >> 16)]) + struct.pack(">H", value & 0xFFFF)
    if value < 0x10000000:
        return struct.pack(">I", value | 0xE0000000)
    if value < 0x100000000:
        return b"\xf0" + struct.pack(">I", value)
    return b"\xf4" + struct.pack(">Q", value)


def get_varint(data, pos):
    """(value, next position), or raises IndexError/ValueError."""
    b = data[pos]
    if b & 0x80 == 0:
        return b, pos + 1
    if b & 0xC0 == 0x80:
        return ((b & 0x3F) << 8) | data[pos + 1], pos + 2
    if b & 0xE0 == 0xC0:
        return ((b & 0x1F) << 16) | (data[pos + 1] << 8) | data[pos + 2], pos + 3
    if b & 0xF0 == 0xE0:
        return ((b & 0x0F) << 24) | int.from_bytes(data[pos + 1:pos + 4], "big"), pos + 4
    if b & 0xFC == 0xF0:
        return int.from_bytes(data[pos + 1:pos + 5], "big"), pos + 5
    if b & 0xFC == 0xF4:
        return int.from_bytes(data[pos + 1:pos + 9], "big"), pos + 9
    raise ValueError("negative varint in a voice packet")


def voice_packet(sequence, opus, last=False):
    """A client's packet: the server puts the sender's session in."""
    length = len(opus) | (0x2000 if last else 0)
    return bytes([OPUS << 5]) + put_varint(sequence) + put_varint(length) + opus


def read_voice_packet(data):
    """(session, sequence, opus, last) of a packet the server relayed, or None."""
    try:
        if data[0] >> 5 != OPUS:
            return None
        session, pos = get_varint(data, 1)
        sequence, pos = get_varint(data, pos)
        length, pos = get_varint(data, pos)
        opus = data[pos:pos + (length & 0x1FFF)]
        if len(opus) != length & 0x1FFF:
            return None
        return session, sequence, opus, bool(length & 0x2000)
    except (IndexError, ValueError):
        return None


def client_context(ca_file):
    context = ssl.create_default_context(cafile=ca_file)
    return context


class MumblePeer:
    """One user on the server. Keeps the user list, decodes what it hears
    (per sender's name, up to `keep_seconds`) and can talk a signal."""

    def __init__(self, host, port, name, ca_file, tokens=(), keep_seconds=30):
        self.name = name
        self.keep = keep_seconds * RATE
        self.lock = threading.RLock()
        self.users = {}        # session -> {"name", "channel"}
        self.channels = {}     # id -> {"name", "parent"}
        self.session = None
        self.synced = threading.Event()
        self.closed = threading.Event()
        self.heard = {}        # sender's name -> list of float32 arrays
        self.decoders = {}
        self.send_lock = threading.Lock()
        self.rejected = None
        raw = socket.create_connection((host, port), timeout=5)
        self.sock = client_context(ca_file).wrap_socket(raw, server_hostname=host)
        self.sock.settimeout(None)
        self.send("Version", version=(1 << 16) | (3 << 8) | 4, release="Yarrowby studio", os="Linux")
        self.send("Authenticate", username=name, tokens=list(tokens), opus=True)
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()
        self.pinger = threading.Thread(target=self._ping, daemon=True)
        self.pinger.start()
        if not self.synced.wait(5):
            raise RuntimeError(f"{name}: no ServerSync ({self.rejected})")

    # ---- sending

    def send(self, message, **fields):
        self.send_raw(frame(message, **fields))

    def send_raw(self, data):
        with self.send_lock:
            try:
                self.sock.sendall(data)
            except OSError:
                self.closed.set()

    def send_opus(self, sequence, opus, last=False):
        packet = voice_packet(sequence, opus, last)
        self.send_raw(raw_frame(TYPE_OF["UDPTunnel"], packet))

    # ---- channels

    def channel_id(self, name):
        with self.lock:
            for cid, channel in self.channels.items():
                if channel["name"] == name and channel["parent"] == 0:
                    return cid
        return None

    def make_channel(self, name):
        """A temporary channel under the root, which the server removes once empty."""
        self.send("ChannelState", parent=0, name=name, temporary=True)
        return self.wait_for(lambda: self.channel_id(name) is not None)

    def enter(self, channel_name):
        cid = self.channel_id(channel_name)
        if cid is None:
            return False
        self.send("UserState", session=self.session, channel_id=cid)
        return self.wait_for(lambda: self.users.get(self.session, {}).get("channel") == cid)

    def wait_for(self, condition, seconds=5):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            with self.lock:
                if condition():
                    return True
            time.sleep(0.01)
        return False

    def user_names(self):
        with self.lock:
            return sorted(u["name"] for u in self.users.values())

    # ---- what it heard

    def heard_from(self, name):
        with self.lock:
            parts = self.heard.get(name, [])
            return np.concatenate(parts) if parts else np.zeros(0, np.float32)

    def forget(self):
        with self.lock:
            self.heard.clear()

    def close(self):
        self.closed.set()
        try:
            self.sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self.sock.close()

    # ---- reading

    def _recv_exact(self, n):
        data = b""
        while len(data) < n:
            chunk = self.sock.recv(n - len(data))
            if not chunk:
                raise ConnectionError("closed")
            data += chunk
        return data

    def _read(self):
        try:
            while not self.closed.is_set():
                code, length = struct.unpack(">HI", self._recv_exact(6))
                payload = self._recv_exact(length)
                self._handle(code, payload)
        except (OSError, ConnectionError, ValueError):
            pass
        self.closed.set()
        self.synced.set()

    def _handle(self, code, payload):
        name = NAME_OF.get(code)
        if name == "UDPTunnel":
            self._voice(payload)
            return
        if name is None or name in ("Version", "Ping", "CodecVersion"):
            return
        message = MESSAGES[name]()
        message.ParseFromString(payload)
        with self.lock:
            if name == "ServerSync":
                self.session = message.session
                self.synced.set()
            elif name == "Reject":
                self.rejected = message.reason
            elif name == "ChannelState":
                channel = self.channels.setdefault(message.channel_id, {"name": "", "parent": None})
                if message.HasField("name"):
                    channel["name"] = message.name
                if message.HasField("parent"):
                    channel["parent"] = message.parent
            elif name == "ChannelRemove":
                self.channels.pop(message.channel_id, None)
            elif name == "UserState":
                user = self.users.setdefault(message.session, {"name": "", "channel": 0})
                if message.HasField("name"):
                    user["name"] = message.name
                if message.HasField("channel_id"):
                    user["channel"] = message.channel_id
            elif name == "UserRemove":
                self.users.pop(message.session, None)
                self.decoders.pop(message.session, None)

    def _voice(self, payload):
        packet = read_voice_packet(payload)
        if packet is None:
            return
        session, _, opus, _ = packet
        with self.lock:
            user = self.users.get(session)
            if user is None or not opus:
                return
            decoder = self.decoders.setdefault(session, refcodecs.OpusDecoder())
            audio = decoder.decode(opus)[0]
            parts = self.heard.setdefault(user["name"], [])
            parts.append(audio)
            total = sum(len(p) for p in parts)
            while parts and total - len(parts[0]) >= self.keep:
                total -= len(parts.pop(0))

    def _ping(self):
        while not self.closed.wait(5):
            self.send("Ping", timestamp=int(time.time() * 1000))


class Talker(threading.Thread):
    """Sends a signal through a peer in 20 ms Opus frames, in real time,
    while `on` is set."""

    def __init__(self, peer, signal):
        super().__init__(daemon=True)
        self.peer = peer
        self.signal = signal    # function(start sample, count) -> float32 mono
        self.on = threading.Event()
        self.stopping = threading.Event()
        # Under the server's 72 kbit/s per user, with its count of packet overhead.
        self.encoder = refcodecs.OpusEncoder(bitrate=40000)

    def run(self):
        sequence = 0
        position = 0
        next_time = time.monotonic()
        talking = False
        while not self.stopping.is_set() and not self.peer.closed.is_set():
            if self.on.is_set():
                mono = self.signal(position, FRAME).astype(np.float32)
                position += FRAME
                opus = self.encoder.encode(np.stack([mono, mono]))
                self.peer.send_opus(sequence, opus)
                sequence += 2   # in 10 ms steps
                talking = True
            elif talking:
                self.peer.send_opus(sequence, self.encoder.encode(np.zeros((2, FRAME), np.float32)), last=True)
                sequence += 2
                talking = False
            next_time += FRAME / RATE
            delay = next_time - time.monotonic()
            if delay > 0:
                time.sleep(delay)
            else:
                next_time = time.monotonic()


def tone(frequency, level):
    def signal(start, count):
        n = np.arange(start, start + count)
        return level * np.sin(2 * np.pi * frequency * n / RATE)
    return signal


def analyse(samples):
    """Level (RMS) and strongest frequency of the last second of a signal."""
    if len(samples) == 0:
        return {"samples": 0, "rms": 0.0, "frequency": 0.0}
    tail = samples[-RATE:]
    spectrum = np.abs(np.fft.rfft(tail * np.hanning(len(tail))))
    peak = int(np.argmax(spectrum[1:]) + 1) if len(spectrum) > 1 else 0
    return {"samples": int(len(samples)), "rms": float(np.sqrt(np.mean(tail ** 2))),
            "frequency": float(peak * RATE / len(tail))}
