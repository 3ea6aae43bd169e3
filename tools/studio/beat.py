"""The studio's known beat and its cutting into piece messages.

The beat is a function of time, so any stretch of it can be computed again at
any sample rate to compare with what the artist's side played:

- "clicks": a numbered click on every quarter note k: 20 ms of a sine at
  400 + 100 * (k mod 16) Hz, amplitude 0.5 falling linearly to 0, silence
  between clicks;
- "sweep": in every bar a sine whose frequency rises linearly from 200 Hz to
  2000 Hz, amplitude 0.4, its phase starting at 0 on each bar line.

Channel c carries the signal times 0.5 ** c, so a swap of channels shows.
"""
import math

import numpy as np

import messages
import refcodecs

SIGNALS = ("clicks", "sweep")
ENCODINGS = ("rsp2", "rspf", "rspo")
OPUS_FRAME = 960  # 20 ms at 48 kHz


class BeatSource:
    def __init__(self, signal="clicks", bpm=120.0, numerator=4, denominator=4, channels=2):
        if signal not in SIGNALS:
            raise ValueError(f"signal must be one of {SIGNALS}")
        self.signal, self.bpm = signal, float(bpm)
        self.numerator, self.denominator, self.channels = int(numerator), int(denominator), int(channels)

    def bar_quarters(self):
        return self.numerator * 4.0 / self.denominator

    def audio(self, start, count, rate):
        """channels x count float32: samples start .. start + count at `rate`."""
        t = (np.arange(count, dtype=np.float64) + start) / float(rate)
        if self.signal == "clicks":
            beat_seconds = 60.0 / self.bpm
            k = np.floor(t / beat_seconds + 1e-9)
            tau = t - k * beat_seconds
            frequency = 400.0 + 100.0 * np.mod(k, 16)
            envelope = np.where(tau < 0.02, 1.0 - tau / 0.02, 0.0)
            x = 0.5 * np.sin(2 * np.pi * frequency * tau) * envelope
        else:
            bar_seconds = self.bar_quarters() * 60.0 / self.bpm
            tau = np.mod(t, bar_seconds)
            x = 0.4 * np.sin(2 * np.pi * (200.0 * tau + 1800.0 * tau * tau / (2 * bar_seconds)))
        gains = 0.5 ** np.arange(self.channels, dtype=np.float64)
        return (gains[:, None] * x[None, :]).astype(np.float32)

    def header(self, start_sample, rate):
        ppq = start_sample * self.bpm / (rate * 60.0)
        return messages.Piece(take=0, start_sample=int(start_sample), ppq=ppq,
                              bar=int(math.floor(ppq / self.bar_quarters() + 1e-6)),
                              bpm=self.bpm, numerator=self.numerator,
                              denominator=self.denominator, sample_rate=float(rate))


class BeatStream:
    """Cuts the beat into consecutive piece messages from sample `start`.

    `next()` gives (seconds from the stream's start at which the message is
    due, message). For "rspo" the stream rate may be 44100 or 48000; the
    audio is always coded at 48 kHz in 20 ms frames, `frames` per message,
    and the first message carries the start flag with pre-skip = the
    encoder's look-ahead (312). `finish()` gives the closing Opus message
    (end flag, no packets) and `restart()` begins a fresh Opus stream."""

    def __init__(self, source, encoding="rsp2", rate=48000, start=0,
                 piece_samples=None, frames=1, opus_start=True):
        if encoding not in ENCODINGS:
            raise ValueError(f"encoding must be one of {ENCODINGS}")
        if encoding == "rspo" and rate not in (44100, 48000):
            raise ValueError("an Opus beat runs at 44100 or 48000")
        self.source, self.encoding, self.rate = source, encoding, int(rate)
        self.position = int(start)          # next sample at the stream rate
        self.elapsed = 0.0                  # seconds of beat already cut
        self.piece_samples = int(piece_samples or (0.1 * self.rate))
        self.frames = max(1, int(frames))
        self.opus_start = opus_start
        self.sent = 0
        if encoding == "rspo":
            self._open_opus()

    def _open_opus(self):
        self.encoder = refcodecs.OpusEncoder()
        self.opus_position48 = int(round(self.position * 48000 / self.rate))
        self.opus_first = True

    def restart(self):
        if self.encoding == "rspo":
            self.position = int(round(self.opus_position48 * self.rate / 48000))
            self._open_opus()

    def next(self):
        due = self.elapsed
        if self.encoding == "rspo":
            message, seconds = self._opus_message()
        else:
            message, seconds = self._plain_message()
        self.elapsed += seconds
        self.sent += 1
        return due, message

    def _plain_message(self):
        count = self.piece_samples
        piece = self.source.header(self.position, self.rate)
        piece.audio = self.source.audio(self.position, count, self.rate)
        self.position += count
        if self.encoding == "rsp2":
            message = messages.float_piece(piece)
        else:
            message = messages.flac_piece(piece, refcodecs.flac_encode(piece.audio, self.rate))
        return message, count / self.rate

    def _opus_message(self):
        n48 = OPUS_FRAME * self.frames
        audio = self.source.audio(self.opus_position48, n48, 48000)
        if self.source.channels != 2:
            audio = np.vstack([audio[:1], audio[:1]]) if self.source.channels == 1 else audio[:2]
        packets = [self.encoder.encode(audio[:, i * OPUS_FRAME:(i + 1) * OPUS_FRAME])
                   for i in range(self.frames)]
        end48 = self.opus_position48 + n48
        end = int(round(end48 * self.rate / 48000))
        piece = self.source.header(self.position, self.rate)
        flags = messages.OPUS_START if (self.opus_first and self.opus_start) else 0
        message = messages.opus_piece(piece, end - self.position, packets, flags=flags,
                                      pre_skip=self.encoder.lookahead)
        self.opus_first = False
        self.position, self.opus_position48 = end, end48
        return message, n48 / 48000.0

    def finish(self):
        """The message that closes an Opus stream, or None for other kinds."""
        if self.encoding != "rspo":
            return None
        piece = self.source.header(self.position, self.rate)
        return messages.opus_piece(piece, 0, [], flags=messages.OPUS_END,
                                   pre_skip=self.encoder.lookahead)


def whole_beat(source, encoding, rate, seconds, piece_samples=None, jump_after=None, jump_to=0):
    """Every message of `seconds` of beat, for a stored beat pack. With
    `jump_after`, the beat jumps once that many seconds are cut and goes on
    from sample `jump_to`: ahead, leaving a gap, or back over what was
    already cut, as a producer's host does at a loop or a locator. An Opus
    beat closes its stream at the jump and starts a fresh one."""
    if jump_after is None or jump_after >= seconds:
        stretches = [(0, seconds)]
    else:
        stretches = [(0, jump_after), (int(jump_to), seconds - jump_after)]
    out = []
    for start, length in stretches:
        stream = BeatStream(source, encoding, rate, start, piece_samples)
        while stream.elapsed < length - 1e-9:
            out.append(stream.next()[1])
        closing = stream.finish()
        if closing is not None:
            out.append(closing)
    return out
