"""The studio's UDP side, driven by a stand-in artist socket on 127.0.0.1."""
import os
import socket
import struct
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), ".."))

import udp_relay  # noqa: E402
from udp_relay import MAGIC, HELLO, HELLO_ECHO, BEAT, ASK_AGAIN, PROBE, PROBE_REPLY  # noqa: E402


def hello(ticket, clock=1234.5):
    return MAGIC + bytes([HELLO]) + ticket + struct.pack("<d", clock) + b"\0"


def ask_again(token, stream, seqs):
    return MAGIC + bytes([ASK_AGAIN]) + token + struct.pack("<ih", stream, len(seqs)) + \
        struct.pack("<%di" % len(seqs), *seqs)


def read_beat(data):
    stream, seq, start, index, count = udp_relay.BEAT_FIELDS.unpack_from(data, 13)
    return {"type": data[4], "token": data[5:13], "stream": stream, "seq": seq, "start": start,
            "index": index, "count": count, "payload": data[29:]}


class Artist:
    def __init__(self):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind(("127.0.0.1", 0))
        self.sock.settimeout(2)

    def close(self):
        self.sock.close()

    def receive(self, limit=None, timeout=2):
        self.sock.settimeout(timeout)
        got = []
        try:
            while limit is None or len(got) < limit:
                got.append(self.sock.recvfrom(2048))
        except socket.timeout:
            pass
        return got


class UdpRelayTest(unittest.TestCase):
    def setUp(self):
        self.artist = Artist()
        self.addCleanup(self.artist.close)

    def relay(self, **options):
        relay = udp_relay.UdpRelay(seed=7, **options).start()
        self.addCleanup(relay.stop)
        return relay

    def greet(self, relay):
        self.artist.sock.sendto(hello(relay.ticket), ("127.0.0.1", relay.port))
        echo, sender = self.artist.sock.recvfrom(2048)
        return echo, sender

    def test_echoes_hellos_with_the_ticket_and_ignores_strangers(self):
        relay = self.relay()
        self.artist.sock.sendto(hello(b"WRONG-TK"), ("127.0.0.1", relay.port))
        self.assertEqual(self.artist.receive(timeout=0.2), [])

        echo, sender = self.greet(relay)
        self.assertEqual(sender, ("127.0.0.1", relay.port))
        self.assertGreaterEqual(len(echo), 21)
        self.assertEqual(echo[:5], MAGIC + bytes([HELLO_ECHO]))
        self.assertEqual(echo[5:13], relay.ticket)
        self.assertEqual(struct.unpack_from("<d", echo, 13)[0], 1234.5)
        self.assertEqual(relay.udp_offer(), {"id": relay.ticket.hex(), "ip": "127.0.0.1", "port": relay.port})

    def test_delay_holds_every_datagram_for_its_time(self):
        relay = self.relay(delay=0.15)
        start = time.monotonic()
        self.greet(relay)
        self.assertGreaterEqual(time.monotonic() - start, 0.15)
        start = time.monotonic()
        relay.send_message(b"x" * 1500)
        got = self.artist.receive(limit=2)
        self.assertEqual(len(got), 2)
        self.assertGreaterEqual(time.monotonic() - start, 0.15)

    def test_jitter_spreads_each_datagrams_wait_around_the_delay_and_reorders(self):
        # Long enough that a busy machine's scheduling, which only adds to a
        # wait, stays small beside the spread asked for.
        relay = self.relay(delay=0.5, jitter=0.25)
        self.greet(relay)
        start = time.monotonic()
        seqs = [relay.send_message(b"x")[0] for _ in range(40)]
        arrivals = []
        for _ in range(40):
            data, _ = self.artist.sock.recvfrom(2048)
            arrivals.append((time.monotonic() - start, read_beat(data)["seq"]))

        self.assertEqual(sorted(seq for _, seq in arrivals), seqs)
        waits = [t for t, _ in arrivals]
        self.assertGreaterEqual(min(waits), 0.25 - 0.01)
        self.assertLessEqual(max(waits), 0.75 + 0.15)
        self.assertGreater(max(waits) - min(waits), 0.15)
        self.assertNotEqual([seq for _, seq in arrivals], seqs, "a later datagram overtakes an earlier one")

    def test_cuts_messages_into_numbered_fragments_and_resends_on_ask_again(self):
        relay = self.relay()
        self.greet(relay)
        message = bytes(range(256)) * 10  # 2560 bytes: three fragments
        seqs = relay.send_message(message)
        relay.send_message(b"")
        fragments = [read_beat(d) for d, _ in self.artist.receive(limit=4)]

        self.assertEqual([f["seq"] for f in fragments], seqs + [seqs[-1] + 1])
        self.assertEqual([(f["index"], f["count"]) for f in fragments], [(0, 3), (1, 3), (2, 3), (0, 1)])
        self.assertEqual({f["start"] for f in fragments[:3]}, {seqs[0]})
        self.assertEqual(fragments[3]["start"], seqs[-1] + 1)
        self.assertEqual(b"".join(f["payload"] for f in fragments[:3]), message)
        self.assertTrue(all(f["type"] == BEAT and f["token"] == relay.ticket for f in fragments))
        self.assertTrue(all(len(d) < 1230 for d in (udp_relay.beat_fragment(b"x" * 8, 0, 0, 0, 0, 1, b"y" * 1000),)))

        stream = fragments[0]["stream"]
        self.artist.sock.sendto(ask_again(relay.ticket, stream, [seqs[1], 99999]), ("127.0.0.1", relay.port))
        self.artist.sock.sendto(ask_again(relay.ticket, stream + 1, [seqs[0]]), ("127.0.0.1", relay.port))
        again = [read_beat(d) for d, _ in self.artist.receive(timeout=0.3)]
        self.assertEqual([f["seq"] for f in again], [seqs[1]])
        self.assertEqual(again[0]["payload"], message[1000:2000])
        self.assertEqual(relay.stats()["resent"], 1)

    def test_direct_path_answers_loopback_probes_and_carries_the_beat(self):
        relay = self.relay(direct=True)
        self.greet(relay)
        offer = relay.direct_offer()
        self.assertEqual(offer["to"], [["127.0.0.1", relay.direct_port]])
        token = bytes.fromhex(offer["key"])

        probe = MAGIC + bytes([PROBE]) + token + struct.pack("<d", 77.0)
        self.artist.sock.sendto(MAGIC + bytes([PROBE]) + b"WRONG-TK" + struct.pack("<d", 1.0),
                                ("127.0.0.1", relay.direct_port))
        self.artist.sock.sendto(probe, ("127.0.0.1", relay.direct_port))
        reply, sender = self.artist.sock.recvfrom(2048)
        self.assertEqual(sender, ("127.0.0.1", relay.direct_port))
        self.assertEqual(reply, probe[:4] + bytes([PROBE_REPLY]) + probe[5:])
        self.assertTrue(relay.direct_alive())

        relay.send_message(b"beat")
        (data, sender), = self.artist.receive(limit=1)
        self.assertEqual(sender[1], relay.direct_port)
        self.assertEqual(read_beat(data)["token"], token)
        self.assertFalse(udp_relay.is_loopback("10.0.0.1"))
        self.assertTrue(udp_relay.is_loopback("127.0.0.2"))

    def test_drop_next_loses_only_the_next_first_sends_and_still_resends_them(self):
        relay = self.relay()
        self.greet(relay)
        relay.drop_next(2)
        seqs = [relay.send_message(bytes([i]) * 10)[0] for i in range(4)]
        self.assertEqual([read_beat(d)["seq"] for d, _ in self.artist.receive(timeout=0.3)], seqs[2:])

        stream = relay.stream
        self.artist.sock.sendto(ask_again(relay.ticket, stream, seqs[:2]), ("127.0.0.1", relay.port))
        self.assertEqual([read_beat(d)["seq"] for d, _ in self.artist.receive(timeout=0.3)], seqs[:2])
        self.assertEqual(relay.stats()["dropped"], 2)

    def test_loss_mode_drops_about_the_share_asked_for_and_reorders(self):
        relay = self.relay(loss=0.2, reorder=0.3)
        self.greet(relay)
        got = []
        for batch in range(5):  # small batches, so the socket buffer never overflows
            for i in range(100):
                relay.send_message(bytes([i]) * 10)
            got += [read_beat(d)["seq"] for d, _ in self.artist.receive(timeout=0.2)]
        stats = relay.stats()
        self.assertEqual(stats["sent"], 500)
        self.assertEqual(len(got), 500 - stats["dropped"])
        self.assertGreater(stats["dropped"], 60)
        self.assertLess(stats["dropped"], 140)
        self.assertNotEqual(got, sorted(got))
        self.assertEqual(sorted(got), sorted(set(got)))


if __name__ == "__main__":
    unittest.main()
