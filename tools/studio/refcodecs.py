"""The codecs the studio needs, taken from reference tools, not from the app:
FLAC through the `flac` command, Opus packets through the system libopus,
float WAV files written by hand, and other audio files (AIFF, Ogg Vorbis,
MP3) through `sox`."""
import ctypes
import os
import struct
import subprocess
import tempfile

import numpy as np

FLAC = "/usr/bin/flac"
SOX = "/usr/bin/sox"
# What sox is told for each file type it writes: 24-bit AIFF, Ogg Vorbis at
# quality 6, MP3 at 192 kbit/s.
SOX_TYPES = {"aiff": ["-b", "24"], "ogg": ["-C", "6"], "mp3": ["-C", "192"]}
FULL_SCALE_24 = 8388608.0


# ------------------------------------------------------------------ FLAC

def flac_encode(audio, sample_rate, bits=24):
    """A complete FLAC stream of `audio` (channels x samples floats).

    Written to a file rather than a pipe so that the tool can go back and
    put the total sample count into the stream header; readers compare it."""
    channels, _ = audio.shape
    scale = float(1 << (bits - 1))
    ints = np.ascontiguousarray(np.clip(np.round(audio.T.astype(np.float64) * scale),
                                        -scale, scale - 1).astype("<i4"))
    if bits == 24:
        raw = ints.view(np.uint8).reshape(-1, 4)[:, :3].tobytes()
    elif bits == 16:
        raw = ints.astype("<i2").tobytes()
    else:
        raise ValueError("bits must be 16 or 24")
    with tempfile.TemporaryDirectory(prefix="studio-flac-") as folder:
        source = os.path.join(folder, "in.raw")
        target = os.path.join(folder, "out.flac")
        with open(source, "wb") as f:
            f.write(raw)
        subprocess.run([FLAC, "--silent", "--force-raw-format", "--endian=little",
                        "--sign=signed", f"--channels={channels}", f"--bps={bits}",
                        f"--sample-rate={int(sample_rate)}", "-o", target, source],
                       check=True, stdin=subprocess.DEVNULL)
        with open(target, "rb") as f:
            return f.read()


def flac_stream_info(stream):
    """(sample rate, channels, bits per sample, total samples) from the
    STREAMINFO block that opens every FLAC stream, or None."""
    if len(stream) < 42 or stream[:4] != b"fLaC" or stream[4] & 0x7F != 0:
        return None
    info = stream[8:42]
    packed = int.from_bytes(info[10:18], "big")
    rate = packed >> 44
    channels = ((packed >> 41) & 0x7) + 1
    bits = ((packed >> 36) & 0x1F) + 1
    total = packed & 0xFFFFFFFFF
    return rate, channels, bits, total


def flac_decode(stream):
    """(sample rate, channels x samples float32) or None when the stream is
    not a complete, decodable FLAC stream."""
    info = flac_stream_info(stream)
    if info is None:
        return None
    rate, channels, bits, total = info
    if bits not in (8, 16, 24, 32):
        return None
    done = subprocess.run([FLAC, "-d", "--silent", "--force-raw-format", "--endian=little",
                           "--sign=signed", "--stdout", "-"],
                          input=bytes(stream), capture_output=True)
    if done.returncode != 0:
        return None
    width = bits // 8
    raw = done.stdout
    if len(raw) != total * channels * width:
        return None
    if width == 3:
        b = np.frombuffer(raw, np.uint8).reshape(-1, 3).astype(np.int32)
        ints = b[:, 0] | (b[:, 1] << 8) | (b[:, 2] << 16)
        ints = np.where(ints >= 1 << 23, ints - (1 << 24), ints)
    else:
        ints = np.frombuffer(raw, {1: "i1", 2: "<i2", 4: "<i4"}[width]).astype(np.int32)
    audio = (ints.astype(np.float64) / float(1 << (bits - 1))).astype(np.float32)
    return rate, audio.reshape(-1, channels).T.copy()


# ------------------------------------------------------------------ Opus

_OPUS_APPLICATION_AUDIO = 2049
_OPUS_SET_BITRATE = 4002
_OPUS_GET_LOOKAHEAD = 4027
_opus = None


def _lib():
    global _opus
    if _opus is None:
        lib = ctypes.CDLL("libopus.so.0")
        lib.opus_encoder_create.restype = ctypes.c_void_p
        lib.opus_encoder_create.argtypes = [ctypes.c_int32, ctypes.c_int, ctypes.c_int,
                                            ctypes.POINTER(ctypes.c_int)]
        lib.opus_encode_float.restype = ctypes.c_int32
        lib.opus_encode_float.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_float),
                                          ctypes.c_int, ctypes.c_char_p, ctypes.c_int32]
        lib.opus_encoder_destroy.argtypes = [ctypes.c_void_p]
        lib.opus_decoder_create.restype = ctypes.c_void_p
        lib.opus_decoder_create.argtypes = [ctypes.c_int32, ctypes.c_int,
                                            ctypes.POINTER(ctypes.c_int)]
        lib.opus_decode_float.restype = ctypes.c_int
        lib.opus_decode_float.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int32,
                                          ctypes.POINTER(ctypes.c_float), ctypes.c_int,
                                          ctypes.c_int]
        lib.opus_decoder_destroy.argtypes = [ctypes.c_void_p]
        _opus = lib
    return _opus


class OpusEncoder:
    """libopus at 48 kHz stereo; encode() takes one frame (channels x n)."""

    def __init__(self, bitrate=128000):
        lib = _lib()
        error = ctypes.c_int(0)
        self.handle = lib.opus_encoder_create(48000, 2, _OPUS_APPLICATION_AUDIO,
                                              ctypes.byref(error))
        if not self.handle or error.value != 0:
            raise RuntimeError("opus_encoder_create failed")
        lib.opus_encoder_ctl(ctypes.c_void_p(self.handle), _OPUS_SET_BITRATE,
                             ctypes.c_int32(bitrate))
        lookahead = ctypes.c_int32(0)
        lib.opus_encoder_ctl(ctypes.c_void_p(self.handle), _OPUS_GET_LOOKAHEAD,
                             ctypes.byref(lookahead))
        self.lookahead = lookahead.value

    def encode(self, frame):
        frame = np.ascontiguousarray(frame.T, dtype=np.float32)
        out = ctypes.create_string_buffer(1500)
        size = _lib().opus_encode_float(
            ctypes.c_void_p(self.handle),
            frame.ctypes.data_as(ctypes.POINTER(ctypes.c_float)),
            frame.shape[0], out, 1500)
        if size <= 0:
            raise RuntimeError(f"opus_encode_float failed: {size}")
        return out.raw[:size]

    def __del__(self):
        if getattr(self, "handle", None):
            _lib().opus_encoder_destroy(ctypes.c_void_p(self.handle))
            self.handle = None


class OpusDecoder:
    """libopus at 48 kHz stereo; decode() gives channels x n float32."""

    def __init__(self):
        error = ctypes.c_int(0)
        self.handle = _lib().opus_decoder_create(48000, 2, ctypes.byref(error))
        if not self.handle or error.value != 0:
            raise RuntimeError("opus_decoder_create failed")
        self.buffer = (ctypes.c_float * (5760 * 2))()

    def decode(self, packet):
        n = _lib().opus_decode_float(ctypes.c_void_p(self.handle), packet, len(packet),
                                     self.buffer, 5760, 0)
        if n < 0:
            return np.zeros((2, 0), np.float32)
        return np.ctypeslib.as_array(self.buffer)[:n * 2].reshape(n, 2).T.copy()

    def __del__(self):
        if getattr(self, "handle", None):
            _lib().opus_decoder_destroy(ctypes.c_void_p(self.handle))
            self.handle = None


# ------------------------------------------------------------------ sox

def sox_file(audio, sample_rate, kind):
    """An audio file of `kind` (a key of SOX_TYPES) holding `audio`
    (channels x samples floats), written by sox from a float WAV."""
    if kind not in SOX_TYPES:
        raise ValueError(f"kind must be one of {sorted(SOX_TYPES)}")
    with tempfile.TemporaryDirectory(prefix="studio-sox-") as folder:
        source = os.path.join(folder, "in.wav")
        target = os.path.join(folder, "out." + kind)
        with open(source, "wb") as f:
            f.write(wav_float(audio, sample_rate))
        subprocess.run([SOX, "-q", "-D", source] + SOX_TYPES[kind] + [target],
                       check=True, stdin=subprocess.DEVNULL)
        with open(target, "rb") as f:
            return f.read()


# ------------------------------------------------------------------- WAV

def wav_float(audio, sample_rate):
    """A 32-bit float WAV file (format 3) of channels x samples."""
    channels, samples = audio.shape
    data = np.ascontiguousarray(audio.T, dtype="<f4").tobytes()
    fmt = struct.pack("<HHIIHHH", 3, channels, int(sample_rate),
                      int(sample_rate) * channels * 4, channels * 4, 32, 0)
    fact = struct.pack("<I", samples)
    body = (b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt
            + b"fact" + struct.pack("<I", 4) + fact
            + b"data" + struct.pack("<I", len(data)) + data)
    return b"RIFF" + struct.pack("<I", len(body)) + body


def read_wav(data):
    """(sample rate, channels x samples float32) from a PCM (16/24/32-bit)
    or float WAV file, or None."""
    if len(data) < 12 or data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        return None
    pos, fmt, payload = 12, None, None
    while pos + 8 <= len(data):
        chunk, size = data[pos:pos + 4], struct.unpack_from("<I", data, pos + 4)[0]
        body = data[pos + 8:pos + 8 + size]
        if chunk == b"fmt " and len(body) >= 16:
            fmt = struct.unpack_from("<HHIIHH", body, 0)
            if fmt[0] == 0xFFFE and len(body) >= 26:
                fmt = (struct.unpack_from("<H", body, 24)[0],) + fmt[1:]
        elif chunk == b"data":
            payload = body
        pos += 8 + size + (size & 1)
    if fmt is None or payload is None:
        return None
    kind, channels, rate, _, _, bits = fmt
    width = bits // 8
    usable = len(payload) - len(payload) % (width * channels)
    payload = payload[:usable]
    if kind == 3 and bits == 32:
        values = np.frombuffer(payload, "<f4").astype(np.float32)
    elif kind == 1 and bits == 16:
        values = (np.frombuffer(payload, "<i2") / 32768.0).astype(np.float32)
    elif kind == 1 and bits == 24:
        b = np.frombuffer(payload, np.uint8).reshape(-1, 3).astype(np.int32)
        ints = b[:, 0] | (b[:, 1] << 8) | (b[:, 2] << 16)
        ints = np.where(ints >= 1 << 23, ints - (1 << 24), ints)
        values = (ints / FULL_SCALE_24).astype(np.float32)
    elif kind == 1 and bits == 32:
        values = (np.frombuffer(payload, "<i4") / 2147483648.0).astype(np.float32)
    else:
        return None
    return rate, values.reshape(-1, channels).T.copy()
