"""The relay with two plain WebSocket clients, no producer stand-in."""
import asyncio
import hashlib
import json
import os
import socket
import struct
import sys
import unittest

import websockets

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

from relay import Relay  # noqa: E402
import udp_relay  # noqa: E402

CODE = "ABCD2345"


async def recv_json(ws):
    return json.loads(await asyncio.wait_for(ws.recv(), 5))


def without_udp(ok):
    """An artist's "ok" without its UDP offer, which differs on every join."""
    udp = ok.get("udp")
    assert isinstance(udp, dict) and len(bytes.fromhex(udp["id"])) == 8, ok
    assert udp["ip"] == "127.0.0.1" and udp["port"] > 0, ok
    return {k: v for k, v in ok.items() if k != "udp"}


class RelayRoundTrip(unittest.IsolatedAsyncioTestCase):
    async def asyncSetUp(self):
        self.relay = Relay()
        await self.relay.start(0, 0)
        self.relay.create_room(CODE)
        self.sockets = []

    async def asyncTearDown(self):
        for ws in self.sockets:
            await ws.close()
        await self.relay.stop()

    async def connect(self, url=None):
        ws = await websockets.connect(url or self.relay.url)
        self.sockets.append(ws)
        return ws

    async def join(self, role, **extra):
        ws = await self.connect()
        await ws.send(json.dumps({"role": role, "room": CODE, "moves": 1} | extra))
        return ws, await recv_json(ws)

    async def test_both_ends_meet_and_binary_passes_untouched(self):
        producer, ok = await self.join("producer")
        self.assertEqual(ok, {"ok": True, "peer": False})
        artist, ok = await self.join("artist", who="install-1", name="Ann", token="t0ken")
        self.assertEqual(without_udp(ok), {"ok": True, "peer": True})
        self.assertEqual(await recv_json(producer), {"peer": True})

        blob = bytes(range(256)) * 300
        await artist.send(blob)
        self.assertEqual(await asyncio.wait_for(producer.recv(), 5), blob)
        await producer.send(b"RSWK"[::-1])
        self.assertEqual(await asyncio.wait_for(artist.recv(), 5), b"KWSR")

        await artist.send(json.dumps({"stats": {"cutOuts": 2}}))
        await artist.send(json.dumps({"udp_local": ["127.0.0.1", 5000]}))
        await artist.close()
        self.assertEqual(await recv_json(producer), {"peer": False})
        kinds = [e["event"] for e in self.relay.events]
        self.assertIn("stats", kinds)
        self.assertIn("udp_local", kinds)
        join = next(e for e in self.relay.events if e["event"] == "join" and e["role"] == "artist")
        self.assertEqual(join["message"]["name"], "Ann")
        self.assertEqual(join["message"]["token"],
                         "sha256:" + hashlib.sha256(b"t0ken").hexdigest())
        self.assertNotIn("t0ken", json.dumps(self.relay.events))

    async def test_artist_gets_a_udp_path_and_the_beat_over_it(self):
        self.relay.udp_options["direct"] = True
        artist, ok = await self.join("artist")
        direct = await recv_json(artist)
        self.assertEqual(list(direct), ["udp_direct"])
        self.assertEqual(len(bytes.fromhex(direct["udp_direct"]["key"])), 8)
        self.assertEqual(direct["udp_direct"]["to"][0][0], "127.0.0.1")

        ticket, port = bytes.fromhex(ok["udp"]["id"]), ok["udp"]["port"]
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
            s.settimeout(5)
            self.assertFalse(self.relay.send_udp(CODE, b"x"), "nobody said hello yet")
            s.sendto(udp_relay.header(udp_relay.HELLO, ticket) + struct.pack("<d", 1.0) + b"\0", ("127.0.0.1", port))
            echo = s.recv(2048)
            self.assertEqual(echo[:13], udp_relay.header(udp_relay.HELLO_ECHO, ticket))
            # The relay echoes a hello before it marks the artist heard, so
            # that no beat overtakes the echo; the echo alone is not enough.
            self.assertTrue(self.relay.udp[CODE].heard_artist.wait(5))
            message = bytes(range(256)) * 9
            self.assertTrue(self.relay.send_udp(CODE, message))
            fragments = [s.recv(2048) for _ in range(3)]
        self.assertEqual(b"".join(f[29:] for f in fragments), message)
        self.assertEqual([struct.unpack_from("<HH", f, 25) for f in fragments], [(0, 3), (1, 3), (2, 3)])

        await artist.close()
        for _ in range(100):
            if CODE not in self.relay.udp:
                break
            await asyncio.sleep(0.01)
        self.assertNotIn(CODE, self.relay.udp, "the path closes with the artist's connection")

    async def test_binary_before_join_is_not_passed_on(self):
        producer, _ = await self.join("producer")
        stranger = await self.connect()
        await stranger.send(b"early")
        artist, _ = await self.join("artist")
        await artist.send(b"after")
        await recv_json(producer)                       # {"peer": true}
        self.assertEqual(await asyncio.wait_for(producer.recv(), 5), b"after")

    async def test_refusals(self):
        for join, reason in [({"role": "artist", "room": "ZZZZ2222"}, "no such session"),
                             ({"role": "singer", "room": CODE}, "unknown role"),
                             ({"role": "artist", "room": CODE, "ticket": "forged"}, "invalid ticket")]:
            ws = await self.connect()
            await ws.send(json.dumps(join))
            self.assertEqual(await recv_json(ws), {"error": reason})

        self.relay.refuse("artist", "room is full", 1)
        _, answer = await self.join("artist")
        self.assertEqual(answer, {"error": "room is full"})
        _, answer = await self.join("artist")
        self.assertEqual(answer["ok"], True)

    async def test_move_brings_the_artist_back_with_its_ticket(self):
        producer, _ = await self.join("producer")
        artist, _ = await self.join("artist")
        await recv_json(producer)
        move = await self.relay.move("artist", CODE)
        self.assertEqual(await recv_json(artist), move)
        self.assertEqual(move["move"]["url"], f"ws://127.0.0.1:{self.relay.alternate_port}")
        again = await self.connect(move["move"]["url"])
        await again.send(json.dumps({"role": "artist", "room": CODE, "moves": 1,
                                     "ticket": move["move"]["ticket"]}))
        self.assertEqual(without_udp(await recv_json(again)), {"ok": True, "peer": True})
        await artist.close()                            # the old connection goes after the new one came
        self.assertEqual(await recv_json(producer), {"peer": True})
        await again.send(b"still here")
        self.assertEqual(await asyncio.wait_for(producer.recv(), 5), b"still here")
        self.assertEqual(self.relay.rooms_summary()[CODE]["artist"], True)
        rejoin = [e for e in self.relay.events if e["event"] == "join"][-1]
        self.assertEqual(rejoin["port"], self.relay.alternate_port)

    async def test_drop_and_error_hooks(self):
        producer, _ = await self.join("producer")
        artist, _ = await self.join("artist")
        await recv_json(producer)
        self.assertTrue(await self.relay.error("artist", CODE, "session closed"))
        self.assertEqual(await recv_json(artist), {"error": "session closed"})
        self.assertTrue(await self.relay.drop("artist", CODE, abort=True))
        with self.assertRaises(websockets.ConnectionClosed):
            await asyncio.wait_for(artist.recv(), 5)
        self.assertEqual(await recv_json(producer), {"peer": False})
        self.assertFalse(await self.relay.drop("artist", CODE))

    async def test_a_relay_that_is_down_turns_handshakes_away(self):
        self.relay.go_down(60)
        with self.assertRaises(websockets.InvalidStatusCode) as refused:
            await self.connect()
        self.assertEqual(refused.exception.status_code, 503)
        self.relay.go_down(0)
        _, answer = await self.join("artist")
        self.assertEqual(answer["ok"], True)
        self.assertEqual([e["event"] for e in self.relay.events].count("turned away"), 1)


if __name__ == "__main__":
    unittest.main()
