"""The reference codecs and the beat's cutting into piece messages."""
import os
import sys
import unittest

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

import beat  # noqa: E402
import messages  # noqa: E402
import refcodecs  # noqa: E402


class Flac(unittest.TestCase):
    def test_round_trip_within_one_24_bit_step(self):
        audio = beat.BeatSource("sweep").audio(0, 4800, 48000)
        stream = refcodecs.flac_encode(audio, 48000)
        self.assertEqual(refcodecs.flac_stream_info(stream), (48000, 2, 24, 4800))
        rate, decoded = refcodecs.flac_decode(stream)
        self.assertEqual((rate, decoded.shape), (48000, (2, 4800)))
        self.assertLessEqual(np.abs(decoded - audio).max(), 1.0 / 8388608)

    def test_flac_piece_must_hold_the_announced_samples(self):
        piece = messages.Piece(take=1, audio=np.zeros((1, 100), np.float32))
        short = refcodecs.flac_encode(np.zeros((1, 99), np.float32), 48000)
        block = messages.flac_piece(piece, short)
        self.assertIsNone(messages.read_flac_piece(block, refcodecs.flac_decode))
        whole = messages.flac_piece(piece, refcodecs.flac_encode(piece.audio, 48000))
        self.assertEqual(messages.read_flac_piece(whole, refcodecs.flac_decode).samples, 100)
        self.assertIsNone(messages.read_flac_piece(whole[:-20], refcodecs.flac_decode))


class Wav(unittest.TestCase):
    def test_float_wav_round_trip(self):
        audio = beat.BeatSource("clicks", channels=3).audio(0, 1000, 44100)
        rate, back = refcodecs.read_wav(refcodecs.wav_float(audio, 44100))
        self.assertEqual(rate, 44100)
        np.testing.assert_array_equal(back, audio)


def positions(blocks):
    out = []
    for b in blocks:
        head = messages.read_piece_header(b, messages.tag_of(b))
        out.append((head[0].start_sample, head[2], head[0].ppq, head[0].bar))
    return out


class BeatPieces(unittest.TestCase):
    def test_plain_pieces_follow_on_with_their_positions(self):
        source = beat.BeatSource("clicks", bpm=120, numerator=3, denominator=4)
        stream = beat.BeatStream(source, "rsp2", 48000, start=48000, piece_samples=24000)
        dues, blocks = zip(*[stream.next() for _ in range(4)])
        self.assertEqual(dues, (0.0, 0.5, 1.0, 1.5))
        # 120 bpm: one quarter note per 24000 samples; a 3/4 bar is 3 quarters
        self.assertEqual(positions(blocks), [(48000, 24000, 2.0, 0), (72000, 24000, 3.0, 1),
                                                   (96000, 24000, 4.0, 1), (120000, 24000, 5.0, 1)])
        piece = messages.read_float_piece(blocks[1])
        np.testing.assert_array_equal(piece.audio, source.audio(72000, 24000, 48000))

    def test_flac_pieces_decode_to_the_source(self):
        source = beat.BeatSource("sweep")
        stream = beat.BeatStream(source, "rspf", 44100, piece_samples=4410)
        _, block = stream.next()
        piece = messages.read_flac_piece(block, refcodecs.flac_decode)
        self.assertEqual(piece.sample_rate, 44100.0)
        self.assertLessEqual(np.abs(piece.audio - source.audio(0, 4410, 44100)).max(), 1.0 / 8388608)

    def test_opus_stream_at_48k_decodes_to_the_source_after_pre_skip(self):
        source = beat.BeatSource("sweep")
        stream = beat.BeatStream(source, "rspo", 48000)
        blocks = [stream.next()[1] for _ in range(50)] + [stream.finish()]
        read = [messages.read_opus_piece(b) for b in blocks]
        self.assertEqual([r.flags for r in read[:2]], [messages.OPUS_START, 0])
        self.assertEqual(read[-1].flags, messages.OPUS_END)
        self.assertEqual((read[-1].samples, read[-1].packets), (0, []))
        self.assertTrue(all(r.pre_skip == 312 for r in read))
        self.assertEqual([r.piece.start_sample for r in read[:3]], [0, 960, 1920])
        decoder = refcodecs.OpusDecoder()
        out = np.hstack([decoder.decode(p) for r in read for p in r.packets])[:, 312:]
        expected = source.audio(0, out.shape[1], 48000)
        error = out[:, 960:-960] - expected[:, 960:-960]
        snr = 10 * np.log10(np.sum(expected[:, 960:-960] ** 2) / np.sum(error ** 2))
        self.assertGreater(snr, 15.0)

    def test_opus_stream_at_44k_counts_samples_at_44k(self):
        stream = beat.BeatStream(beat.BeatSource(), "rspo", 44100, frames=2)
        read = [messages.read_opus_piece(stream.next()[1]) for _ in range(3)]
        self.assertEqual([(r.piece.start_sample, r.samples, len(r.packets)) for r in read],
                         [(0, 1764, 2), (1764, 1764, 2), (3528, 1764, 2)])
        self.assertEqual(read[0].piece.sample_rate, 44100.0)

    def test_restart_and_no_start_flag(self):
        stream = beat.BeatStream(beat.BeatSource(), "rspo", 48000)
        stream.next()
        stream.restart()
        self.assertEqual(messages.read_opus_piece(stream.next()[1]).flags, messages.OPUS_START)
        headless = beat.BeatStream(beat.BeatSource(), "rspo", 48000, opus_start=False)
        self.assertEqual({messages.read_opus_piece(headless.next()[1]).flags for _ in range(3)}, {0})

    def test_whole_beat_pack(self):
        blocks = messages.unpack(messages.pack(beat.whole_beat(beat.BeatSource(), "rsp2", 48000, 2.5,
                                                               piece_samples=48000)))
        self.assertEqual([p[0] for p in positions(blocks)], [0, 48000, 96000])

    def test_whole_beat_jumps_ahead_or_back_once(self):
        source = beat.BeatSource()
        for jump_to, starts in [(480000, [0, 48000, 480000, 528000]),   # a gap of 8 s
                                (24000, [0, 48000, 24000, 72000])]:     # back over the first run
            blocks = beat.whole_beat(source, "rsp2", 48000, 4.0, piece_samples=48000,
                                     jump_after=2.0, jump_to=jump_to)
            self.assertEqual([p[0] for p in positions(blocks)], starts)
            piece = messages.read_float_piece(blocks[2])
            self.assertEqual(piece.ppq, jump_to / 24000.0)
            np.testing.assert_array_equal(piece.audio, source.audio(jump_to, 48000, 48000))

    def test_an_opus_beat_starts_a_fresh_stream_at_its_jump(self):
        blocks = beat.whole_beat(beat.BeatSource(), "rspo", 48000, 0.1, jump_after=0.04, jump_to=96000)
        read = [messages.read_opus_piece(b) for b in blocks]
        self.assertEqual([(r.piece.start_sample, r.flags) for r in read],
                         [(0, messages.OPUS_START), (960, 0), (1920, messages.OPUS_END),
                          (96000, messages.OPUS_START), (96960, 0), (97920, 0), (98880, messages.OPUS_END)])


if __name__ == "__main__":
    unittest.main()
