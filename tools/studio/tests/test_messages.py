"""Message bytes against values worked out by hand from the layout tables."""
import os
import struct
import sys
import unittest

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

import messages  # noqa: E402


def h(text):
    return bytes.fromhex(text.replace(" ", ""))


class TagBytes(unittest.TestCase):
    def test_tags_go_out_reversed(self):
        for name, value in messages.TAGS.items():
            self.assertEqual(value, int.from_bytes(name.encode(), "big"), name)
            self.assertEqual(struct.pack("<i", value), name[::-1].encode(), name)

    def test_hello_carries_the_cleaned_code(self):
        block = messages.hello(" abcd-2345")
        self.assertEqual(block, h("49 48 53 52") + b"ABCD2345\0")
        self.assertEqual(len(block), 13)
        self.assertEqual(messages.read_hello(block), "ABCD2345")

    def test_small_messages(self):
        cases = [
            (messages.welcome(), "4B 57 53 52"),
            (messages.takes_flac(), "54 46 53 52 01"),
            (messages.takes_numbered(), "54 4E 53 52 01"),
            (messages.record(False), "43 52 53 52 00"),
            (messages.transport_allowed(True), "53 50 53 52 01"),
            (messages.beat_ended(), "45 42 53 52 01"),
            (messages.acknowledge(7, -1), "4B 41 53 52 07000000 FFFFFFFFFFFFFFFF"),
            (messages.acknowledge(2, 96000), "4B 41 53 52 02000000 0077010000000000"),
            (messages.take_end(5, 12), "45 54 53 52 05000000 0C000000"),
            (messages.numbered(-2, 3, b"xy"), "50 54 53 52 FEFFFFFF 03000000 7879"),
            (messages.loop(4.0, 8.0), "50 4C 53 52 0000000000001040 0000000000002040"),
            (messages.project("ab-1", "Hi"), "47 53 53 52 61622D3100 486900"),
            (messages.peer_name("Sam"), "49 41 53 52 53616D00"),
            (messages.transport(True, False, 1.5), "52 54 53 52 01 00 000000000000F83F"),
            (messages.track_mute(1, "B", True), "4D 54 53 52 01000000 4200 01"),
            (messages.connection_report([1, 2, 3, 4, 5, 6]),
             "4E 43 53 52 01000000 02000000 03000000 04000000 05000000 06000000"),
        ]
        for block, expected in cases:
            self.assertEqual(block.hex(" "), h(expected).hex(" "))

    def test_track_state(self):
        track = messages.Track(index=3, name="Kick", colour=0x112233, muted=True, extra=False, level=0.5)
        block = messages.track_state(True, False, True, 2.0, [track])
        self.assertEqual(block, h("4B 54 53 52 01 00 01 0000000000000040 01000000"
                                  "03000000 4B69636B00 33221100 01 00 0000003F"))


class PieceBytes(unittest.TestCase):
    def piece(self, channels=1, samples=960):
        audio = np.arange(channels * samples, dtype=np.float32).reshape(channels, samples)
        return messages.Piece(take=4, start_sample=0x0102030405, ppq=2.5, bar=1, bpm=120.0,
                              numerator=3, denominator=8, sample_rate=48000.0, audio=audio)

    def test_header_fields_sit_at_their_offsets(self):
        block = messages.float_piece(self.piece(2, 3))
        self.assertEqual(block[:60], h(
            "32 50 53 52"              # tag RSP2
            "04000000"                 # take
            "0504030201000000"         # startSample
            "0000000000000440"         # ppq 2.5
            "01000000"                 # bar
            "0000000000005E40"         # bpm 120
            "03000000 08000000"        # 3/8
            "000000000070E740"         # 48000
            "02000000 03000000"))      # channels, samples
        # channel 0 entirely, then channel 1
        self.assertEqual(np.frombuffer(block[60:], "<f4").tolist(), [0, 1, 2, 3, 4, 5])

    def test_float_piece_sizes(self):
        block = messages.float_piece(self.piece())
        self.assertEqual(len(block), 60 + 3840)
        self.assertIsNotNone(messages.read_float_piece(block))
        self.assertIsNone(messages.read_float_piece(block + b"\0"))
        self.assertIsNone(messages.read_float_piece(block[:-1]))
        empty = messages.read_float_piece(messages.float_piece(self.piece(2, 0)))
        self.assertEqual((empty.channels, empty.samples), (2, 0))

    def test_header_bounds(self):
        def with_field(offset, fmt, value):
            block = bytearray(messages.float_piece(self.piece(1, 1)))
            struct.pack_into(fmt, block, offset, value)
            return bytes(block)
        refused = [(52, "<i", 9), (52, "<i", 0), (44, "<d", 7999.0), (44, "<d", 384001.0),
                   (44, "<d", float("nan")), (28, "<d", 0.0), (28, "<d", 1000.0),
                   (36, "<i", 0), (40, "<i", 65), (4, "<i", -1), (56, "<i", -1)]
        for offset, fmt, value in refused:
            self.assertIsNone(messages.read_float_piece(with_field(offset, fmt, value)),
                              (offset, value))
        for offset, fmt, value in [(44, "<d", 8000.0), (44, "<d", 384000.0), (36, "<i", 64)]:
            self.assertIsNotNone(messages.read_float_piece(with_field(offset, fmt, value)))

    def test_opus_layout(self):
        piece = messages.Piece(start_sample=960, ppq=0.04, sample_rate=48000.0)
        block = messages.opus_piece(piece, 960, [b"\x01\x02\x03", b"\xff"], flags=1, pre_skip=312)
        self.assertEqual(block[:4], h("4F 50 53 52"))
        self.assertEqual(block[52:60], h("02000000 C0030000"))
        self.assertEqual(block[60:], h("01 3801 0200 0300 010203 0100 FF"))
        read = messages.read_opus_piece(block)
        self.assertEqual((read.flags, read.pre_skip, read.packets), (1, 312, [b"\x01\x02\x03", b"\xff"]))
        self.assertIsNone(messages.read_opus_piece(block[:-1]))
        for rate in (32000.0, 44100.0):
            other = messages.opus_piece(messages.Piece(sample_rate=rate), 0, [b"\x01"])
            self.assertEqual(messages.read_opus_piece(other) is None, rate == 32000.0)


class Packing(unittest.TestCase):
    def test_pack_round_trip(self):
        self.assertEqual(messages.pack([]), h("31 4D 42 59 00000000"))
        self.assertEqual(messages.pack([b"ab"]), h("31 4D 42 59 01000000 02000000 6162"))
        self.assertEqual(messages.unpack(messages.pack([b"ab", b""])), [b"ab", b""])

    def test_unpack_refuses_broken_packs(self):
        for block in [b"", h("31 4D 42 59 0100"), h("31 4D 42 5A 00000000"),
                      h("31 4D 42 59 01000000 05000000 6162"),
                      h("31 4D 42 59 01000000 FFFFFFFF")]:
            self.assertIsNone(messages.unpack(block), block.hex())


if __name__ == "__main__":
    unittest.main()
