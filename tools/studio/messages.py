"""Session messages between the artist's application and the producer.

Every message is one byte block that starts with a four-character tag held
as a little-endian int32, so the tag's characters appear reversed on the
wire (RSHI goes out as the bytes I H S R). Numbers are little-endian,
strings are UTF-8 followed by one 0 byte, bools are one byte.

Writers return bytes. Readers take bytes and return a value or None; they
are strict, because the studio is there to catch a sender that is wrong.
"""
import math
import struct
from dataclasses import dataclass, field

import numpy as np

CODE_ALPHABET = "ABCDEFGHJKMNPQRSTUVWXYZ23456789"

TAGS = {
    "RSHI": 0x52534849, "RSWK": 0x5253574B, "RSAI": 0x52534149,
    "RSP2": 0x52535032, "RSPF": 0x52535046, "RSPO": 0x5253504F,
    "RSBE": 0x52534245, "RSBR": 0x52534252, "RSBQ": 0x52534251,
    "RSCN": 0x5253434E, "RSTR": 0x52535452, "RSTM": 0x5253544D,
    "RSTE": 0x52535445, "RSTP": 0x52535450, "RSAK": 0x5253414B,
    "RSFT": 0x52534654, "RSNT": 0x52534E54, "RSRC": 0x52535243,
    "RSPS": 0x52535053, "RSSG": 0x52535347, "RSLP": 0x52534C50,
    "RSVI": 0x52535649, "RSTK": 0x5253544B,
}
NAMES = {value: name for name, value in TAGS.items()}
PACK_MAGIC = 0x59424D31

HEADER_SIZE = 60
MAX_SAMPLES = 11_520_000
OPUS_START = 1
OPUS_END = 2


def clean_code(text):
    return "".join(c for c in text.upper() if c in CODE_ALPHABET)


def tag_of(block):
    """The tag's name, or None when the block is too short or unknown."""
    if len(block) < 4:
        return None
    return NAMES.get(struct.unpack_from("<i", block, 0)[0])


class Writer:
    def __init__(self, tag=None):
        self.parts = [] if tag is None else [struct.pack("<i", TAGS[tag])]

    def int32(self, v):
        self.parts.append(struct.pack("<i", v)); return self

    def int64(self, v):
        self.parts.append(struct.pack("<q", v)); return self

    def int16(self, v):
        self.parts.append(struct.pack("<h", v)); return self

    def byte(self, v):
        self.parts.append(struct.pack("<B", v)); return self

    def boolean(self, v):
        return self.byte(1 if v else 0)

    def float32(self, v):
        self.parts.append(struct.pack("<f", v)); return self

    def double(self, v):
        self.parts.append(struct.pack("<d", v)); return self

    def string(self, text):
        self.parts.append(text.encode("utf-8") + b"\0"); return self

    def raw(self, data):
        self.parts.append(bytes(data)); return self

    def bytes(self):
        return b"".join(self.parts)


class Reader:
    """Reads fields in order; `ok` turns false once a read runs past the end."""

    def __init__(self, block, offset=4):
        self.block = bytes(block)
        self.pos = offset
        self.ok = True

    def remaining(self):
        return len(self.block) - self.pos

    def _take(self, fmt):
        size = struct.calcsize(fmt)
        if self.remaining() < size:
            self.ok = False
            self.pos = len(self.block)
            return 0
        value = struct.unpack_from(fmt, self.block, self.pos)[0]
        self.pos += size
        return value

    def int32(self): return self._take("<i")
    def int64(self): return self._take("<q")
    def int16(self): return self._take("<h")
    def uint16(self): return self._take("<H")
    def byte(self): return self._take("<B")
    def boolean(self): return self._take("<B") != 0
    def float32(self): return self._take("<f")
    def double(self): return self._take("<d")

    def string(self):
        end = self.block.find(b"\0", self.pos)
        if end < 0:
            self.ok = False
            end = len(self.block)
            text = self.block[self.pos:end]
            self.pos = end
        else:
            text = self.block[self.pos:end]
            self.pos = end + 1
        return text.decode("utf-8", errors="replace")

    def rest(self):
        data = self.block[self.pos:]
        self.pos = len(self.block)
        return data


# ---------------------------------------------------------------- pieces

@dataclass
class Piece:
    take: int = 0
    start_sample: int = 0
    ppq: float = 0.0
    bar: int = 0
    bpm: float = 120.0
    numerator: int = 4
    denominator: int = 4
    sample_rate: float = 48000.0
    audio: np.ndarray = field(default_factory=lambda: np.zeros((0, 0), np.float32))

    @property
    def channels(self):
        return self.audio.shape[0]

    @property
    def samples(self):
        return self.audio.shape[1]

    def header_fields(self):
        return {"take": self.take, "startSample": self.start_sample, "ppq": self.ppq,
                "bar": self.bar, "bpm": self.bpm, "numerator": self.numerator,
                "denominator": self.denominator, "sampleRate": self.sample_rate}


def piece_header(tag, piece, channels, samples):
    return (Writer(tag).int32(piece.take).int64(piece.start_sample).double(piece.ppq)
            .int32(piece.bar).double(piece.bpm).int32(piece.numerator)
            .int32(piece.denominator).double(piece.sample_rate)
            .int32(channels).int32(samples).bytes())


def header_in_bounds(p, channels, samples):
    return (p.take >= 0 and 1 <= channels <= 8 and 0 <= samples <= MAX_SAMPLES
            and not math.isnan(p.sample_rate) and 8000 <= p.sample_rate <= 384000
            and not math.isnan(p.bpm) and 0 < p.bpm < 1000
            and 1 <= p.numerator <= 64 and 1 <= p.denominator <= 64)


def read_piece_header(block, tag):
    """(piece without audio, channels, samples) when the header is sound."""
    if len(block) < HEADER_SIZE or tag_of(block) != tag:
        return None
    r = Reader(block)
    p = Piece(take=r.int32(), start_sample=r.int64(), ppq=r.double(), bar=r.int32(),
              bpm=r.double(), numerator=r.int32(), denominator=r.int32(),
              sample_rate=r.double())
    channels, samples = r.int32(), r.int32()
    if not header_in_bounds(p, channels, samples):
        return None
    return p, channels, samples


def float_piece(piece):
    """RSP2: the header, then every sample as a float, channel by channel."""
    audio = np.ascontiguousarray(piece.audio, dtype="<f4")
    return piece_header("RSP2", piece, audio.shape[0], audio.shape[1]) + audio.tobytes()


def read_float_piece(block):
    head = read_piece_header(block, "RSP2")
    if head is None:
        return None
    piece, channels, samples = head
    if len(block) != HEADER_SIZE + channels * samples * 4:
        return None
    piece.audio = np.frombuffer(block, "<f4", channels * samples, HEADER_SIZE) \
        .reshape(channels, samples).astype(np.float32)
    return piece


def flac_piece(piece, flac_stream):
    """RSPF: the header, then a complete FLAC stream of the same audio."""
    return piece_header("RSPF", piece, piece.channels, piece.samples) + bytes(flac_stream)


def read_flac_piece(block, decode):
    """`decode(bytes) -> (rate, audio) or None` is the FLAC decoder to use."""
    if len(block) <= HEADER_SIZE:
        return None
    head = read_piece_header(block, "RSPF")
    if head is None:
        return None
    piece, channels, samples = head
    decoded = decode(block[HEADER_SIZE:])
    if decoded is None:
        return None
    _, audio = decoded
    if audio.shape != (channels, samples):
        return None
    piece.audio = audio
    return piece


def opus_piece(piece, samples, packets, flags=0, pre_skip=312, channels=2):
    """RSPO: the header, flags, pre-skip, packet count, then length + bytes
    per packet. `samples` is how much this message adds to the beat."""
    w = Writer().raw(piece_header("RSPO", piece, channels, samples))
    w.byte(flags).int16(pre_skip).int16(len(packets))
    for packet in packets:
        w.int16(len(packet)).raw(packet)
    return w.bytes()


@dataclass
class OpusMessage:
    piece: Piece
    channels: int
    samples: int
    flags: int
    pre_skip: int
    packets: list


def read_opus_piece(block):
    if len(block) <= 64:
        return None
    head = read_piece_header(block, "RSPO")
    if head is None:
        return None
    piece, channels, samples = head
    if piece.take != 0 or piece.sample_rate not in (44100.0, 48000.0):
        return None
    r = Reader(block, HEADER_SIZE)
    flags, pre_skip, count = r.byte(), r.int16(), r.int16()
    packets = []
    for _ in range(max(count, 0)):
        length = r.uint16()
        if not r.ok or not 1 <= length <= 1500 or length > r.remaining():
            return None
        packets.append(r.block[r.pos:r.pos + length])
        r.pos += length
    if r.remaining() != 0:
        return None
    return OpusMessage(piece, channels, samples, flags, pre_skip, packets)


# ------------------------------------------------- producer -> artist

def welcome():
    return Writer("RSWK").bytes()


def peer_name(name):
    return Writer("RSAI").string(name).bytes()


def _flag(tag, value=True):
    return Writer(tag).boolean(value).bytes()


def beat_ended():
    return _flag("RSBE")


def takes_flac():
    return _flag("RSFT")


def takes_numbered():
    return _flag("RSNT")


def record(on):
    return _flag("RSRC", on)


def transport_allowed(allowed):
    return _flag("RSPS", allowed)


def acknowledge(take, key):
    return Writer("RSAK").int32(take).int64(key).bytes()


def project(project_id, song):
    return Writer("RSSG").string(project_id).string(song).bytes()


def loop(start, length):
    return Writer("RSLP").double(start).double(length).bytes()


def voice_invite(url, token):
    return Writer("RSVI").string(url).string(token).bytes()


@dataclass
class Track:
    index: int
    name: str
    colour: int = 0x808080
    muted: bool = False
    extra: bool = False
    level: float = 0.0


def track_state(host_ready, muting_allowed, host_playing, host_ppq, tracks):
    w = (Writer("RSTK").boolean(host_ready).boolean(muting_allowed)
         .boolean(host_playing).double(host_ppq).int32(len(tracks)))
    for t in tracks:
        w.int32(t.index).string(t.name).int32(t.colour).boolean(t.muted) \
            .boolean(t.extra).float32(t.level)
    return w.bytes()


# ------------------------------------------------- artist -> producer

def hello(code):
    return Writer("RSHI").string(clean_code(code)).bytes()


def fresh_beat():
    return _flag("RSBR")


def quality(better):
    return _flag("RSBQ", better)


def connection_report(values):
    w = Writer("RSCN")
    for v in values:
        w.int32(v)
    return w.bytes()


def transport(play, cont, position):
    return Writer("RSTR").boolean(play).boolean(cont).double(position).bytes()


def track_mute(index, name, muted):
    return Writer("RSTM").int32(index).string(name).boolean(muted).bytes()


def take_end(take, pieces):
    return Writer("RSTE").int32(take).int32(pieces).bytes()


def numbered(take_id, seq, inner):
    return Writer("RSTP").int32(take_id).int32(seq).raw(inner).bytes()


def read_hello(block):
    if tag_of(block) != "RSHI" or len(block) < 5 or block[-1] != 0:
        return None
    r = Reader(block)
    code = r.string()
    return code if r.remaining() == 0 else None


def read_peer_name(block):
    if tag_of(block) != "RSAI" or not 5 <= len(block) <= 256 or block[-1] != 0:
        return None
    return Reader(block).string()


def read_flag(block, tag):
    """The bool of a tag + one-byte message (RSBR, RSBQ, RSBE, RSFT ...)."""
    if tag_of(block) != tag or len(block) != 5:
        return None
    return block[4] != 0


def read_connection_report(block):
    if tag_of(block) != "RSCN" or len(block) != 28:
        return None
    return list(struct.unpack_from("<6i", block, 4))


def read_transport(block):
    if tag_of(block) != "RSTR" or len(block) != 14:
        return None
    r = Reader(block)
    return {"play": r.boolean(), "continue": r.boolean(), "position": r.double()}


def read_track_mute(block):
    if tag_of(block) != "RSTM" or len(block) < 10:
        return None
    r = Reader(block)
    index, name, muted = r.int32(), r.string(), r.boolean()
    if not r.ok or r.remaining() != 0:
        return None
    return {"index": index, "name": name, "muted": muted}


def read_take_end(block):
    if tag_of(block) != "RSTE" or len(block) != 12:
        return None
    take, pieces = struct.unpack_from("<ii", block, 4)
    return {"take": take, "pieces": pieces}


def read_numbered(block):
    if tag_of(block) != "RSTP" or len(block) < 16:
        return None
    take_id, seq = struct.unpack_from("<ii", block, 4)
    return {"takeId": take_id, "seq": seq, "inner": bytes(block[12:])}


def read_acknowledge(block):
    if tag_of(block) != "RSAK" or len(block) != 16:
        return None
    take, key = struct.unpack_from("<iq", block, 4)
    return {"take": take, "key": key}


# ---------------------------------------------------------------- packing

def pack(blocks):
    out = [struct.pack("<ii", PACK_MAGIC, len(blocks))]
    for b in blocks:
        out.append(struct.pack("<i", len(b)) + bytes(b))
    return b"".join(out)


def unpack(data):
    if len(data) < 8:
        return None
    magic, count = struct.unpack_from("<iI", data, 0)
    if magic != PACK_MAGIC or count > 10_000_000:
        return None
    pos, blocks = 8, []
    for _ in range(count):
        if len(data) - pos < 4:
            return None
        length = struct.unpack_from("<i", data, pos)[0]
        pos += 4
        if length < 0 or length > len(data) - pos:
            return None
        blocks.append(bytes(data[pos:pos + length]))
        pos += length
    return blocks
