"""The studio's Mumble side: its wire helpers and the private murmurd's clean-up."""
import os
import signal
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), ".."))

import mumble_peer as mp  # noqa: E402


class VarintTest(unittest.TestCase):
    # From the protocol documentation's table of prefixes.
    CASES = [
        (0, b"\x00"), (0x7F, b"\x7f"), (0x80, b"\x80\x80"), (0x3FFF, b"\xbf\xff"),
        (0x4000, b"\xc0\x40\x00"), (0x1FFFFF, b"\xdf\xff\xff"), (0x200000, b"\xe0\x20\x00\x00"),
        (0xFFFFFFF, b"\xef\xff\xff\xff"), (0x10000000, b"\xf0\x10\x00\x00\x00"),
        (1 << 32, b"\xf4\x00\x00\x00\x01\x00\x00\x00\x00"),
    ]

    def test_encodings_and_round_trip(self):
        for value, encoded in self.CASES:
            with self.subTest(value=value):
                self.assertEqual(mp.put_varint(value), encoded)
                self.assertEqual(mp.get_varint(encoded + b"rest", 0), (value, len(encoded)))

    def test_relayed_voice_packets(self):
        packet = bytes([mp.OPUS << 5]) + mp.put_varint(300) + mp.put_varint(7) + \
            mp.put_varint(3 | 0x2000) + b"abc" + b"position"
        self.assertEqual(mp.read_voice_packet(packet), (300, 7, b"abc", True))
        for bad in (b"", packet[:1], packet[:4], bytes([0]) + packet[1:],
                    bytes([mp.OPUS << 5, 1, 1, 0x9f, 0xff]) + b"short"):
            with self.subTest(bad=bad):
                self.assertIsNone(mp.read_voice_packet(bad))


STARTER = """
import sys, time
sys.path.insert(0, sys.argv[1])
from murmur import PrivateMurmur
m = PrivateMurmur(channels=())
m.start()
print(m.process.pid, m.folder, flush=True)
time.sleep(60)
"""


class PrivateMurmurTest(unittest.TestCase):
    def test_a_killed_starter_leaves_no_server_or_folder_behind(self):
        studio = os.path.join(os.path.dirname(__file__), "..")
        starter = subprocess.Popen([sys.executable, "-c", STARTER, studio], stdout=subprocess.PIPE, text=True)
        pid, folder = starter.stdout.readline().split()
        self.assertTrue(os.path.isdir(folder))
        starter.send_signal(signal.SIGKILL)
        starter.wait()
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline and (os.path.exists(f"/proc/{pid}") or os.path.isdir(folder)):
            time.sleep(0.05)
        self.assertFalse(os.path.exists(f"/proc/{pid}"), "murmurd still runs")
        self.assertFalse(os.path.isdir(folder), "its folder is still there")


if __name__ == "__main__":
    unittest.main()
