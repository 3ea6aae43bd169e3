"""The whole studio, driven the way the app's tests drive it: an artist over
the relay WebSocket and plain HTTP calls to the control endpoints."""
import asyncio
import json
import os
import signal
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.error
import urllib.request

import numpy as np
import websockets

HERE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, HERE)

import beat  # noqa: E402
import messages  # noqa: E402
import refcodecs  # noqa: E402
from studio import Studio  # noqa: E402


def http(method, url, body=b""):
    request = urllib.request.Request(url, data=body or None, method=method)
    try:
        with urllib.request.urlopen(request, timeout=10) as answer:
            return answer.status, answer.read()
    except urllib.error.HTTPError as error:
        return error.code, error.read()


def track_levels_of(block):
    """The level of each track in an RSTK message, by name."""
    count, = struct.unpack_from("<i", block, 15)
    at, levels = 19, {}
    for _ in range(count):
        end = block.index(b"\0", at + 4)
        name = block[at + 4:end].decode()
        level, = struct.unpack_from("<f", block, end + 1 + 4 + 2)
        levels[name] = round(level, 6)
        at = end + 1 + 4 + 2 + 4
    return levels


class StudioSession(unittest.IsolatedAsyncioTestCase):
    async def asyncSetUp(self):
        self.studio = Studio()
        await self.studio.start()
        self.api = self.studio.api_url
        self.artist = None

    async def asyncTearDown(self):
        if self.artist is not None:
            await self.artist.close()
        await self.studio.stop()

    async def call(self, method, path, body=b""):
        return await asyncio.to_thread(http, method, self.api + path, body)

    async def call_json(self, method, path, body=b""):
        status, data = await self.call(method, path, body)
        self.assertEqual(status, 200, data)
        return json.loads(data)

    async def join(self):
        self.artist = await websockets.connect(self.studio.relay.url)
        await self.artist.send(json.dumps({"role": "artist", "room": self.studio.code, "moves": 1}))
        ok = json.loads(await self.artist.recv())
        self.assertIn("udp", ok)
        self.assertEqual({k: v for k, v in ok.items() if k != "udp"}, {"ok": True, "peer": True})

    async def receive(self, tag, timeout=5.0):
        """The next message with `tag`, skipping others."""
        deadline = time.monotonic() + timeout
        while True:
            block = await asyncio.wait_for(self.artist.recv(), max(0.01, deadline - time.monotonic()))
            if isinstance(block, bytes) and messages.tag_of(block) == tag:
                return block

    async def welcome(self):
        await self.join()
        await self.artist.send(messages.hello(self.studio.code.lower()))
        return [messages.tag_of(await self.artist.recv()) for _ in range(5)]

    async def test_hello_is_answered_with_the_welcome_sequence(self):
        self.assertEqual(await self.welcome(), ["RSWK", "RSAI", "RSPS", "RSTK", "RSFT"])
        received = await self.call_json("GET", "/studio/producer/received")
        self.assertEqual(received["messages"][0]["code"], self.studio.code)
        pack = (await self.call("GET", "/studio/producer/received.ybm?tag=RSHI"))[1]
        self.assertEqual(messages.unpack(pack), [messages.hello(self.studio.code)])

    async def test_a_hello_for_another_room_gets_no_welcome(self):
        await self.join()
        await self.artist.send(messages.hello("ZZZZ2222"))
        await self.call_json("POST", "/studio/producer/send?msg=rsbe")
        self.assertEqual(messages.tag_of(await self.artist.recv()), "RSBE")

    async def test_lookup_answers(self):
        status, _ = await self.call("GET", f"/api/booth?code={self.studio.code}")
        self.assertEqual(status, 404)
        made = await self.call_json("POST", "/studio/booth?code=CLOUD234&beat=clicks&encoding=wav"
                                            "&seconds=1.5&bpm=100&producer=Kim")
        booth = await self.call_json("GET", "/api/booth?code=CLOUD234")
        self.assertEqual((booth["kind"], booth["bpm"], booth["producer"]), ("audio", 100.0, "Kim"))
        status, data = await self.call("GET", made["url"][len(self.api):])
        rate, audio = refcodecs.read_wav(data)
        self.assertEqual((status, rate, audio.shape), (200, 48000, (2, 72000)))

        await self.call_json("POST", "/studio/booth?code=PACK2345&beat=sweep&encoding=rspo&seconds=0.2")
        booth = await self.call_json("GET", "/api/booth?code=PACK2345")
        blocks = messages.unpack((await self.call("GET", booth["url"][len(self.api):]))[1])
        self.assertEqual((booth["kind"], len(blocks)), ("messages", 11))
        await self.call_json("POST", "/studio/booth?code=DOWN2345&status=503&kind=audio")
        self.assertEqual((await self.call("GET", "/api/booth?code=DOWN2345"))[0], 503)

    async def booth_file(self, query):
        """The beat file of a booth made with `query`, and the booth."""
        booth = await self.call_json("POST", "/studio/booth?code=FILE2345&beat=sweep&seconds=0.5&" + query)
        status, data = await self.call("GET", booth["url"][len(self.api):])
        self.assertEqual(status, 200)
        return data, booth

    async def test_booths_of_audio_files_in_each_format(self):
        expected = beat.BeatSource("sweep").audio(0, 24000, 48000)
        for encoding, sox_type, lossless in [("wav", "wav", True), ("flac", "flac", True),
                                             ("aiff", "aiff", True), ("ogg", "vorbis", False),
                                             ("mp3", "mp3", False)]:
            data, booth = await self.booth_file("encoding=" + encoding)
            self.assertEqual(booth["kind"], "audio", encoding)
            with tempfile.NamedTemporaryFile(suffix="." + encoding) as f:
                f.write(data)
                f.flush()
                kind = subprocess.run(["soxi", "-t", f.name], capture_output=True, text=True).stdout.strip()
                raw = subprocess.run(["sox", f.name, "-t", "f32", "-"], capture_output=True).stdout
            decoded = np.frombuffer(raw, "<f4").reshape(-1, 2).T
            self.assertEqual(kind, sox_type, encoding)
            if lossless:
                self.assertEqual(decoded.shape, expected.shape, encoding)
                self.assertLessEqual(np.abs(decoded - expected).max(), 2.0 / 8388608, encoding)
            else:   # a coded stream: about the length, and the same loudness
                self.assertLess(abs(decoded.shape[1] - 24000), 2400, encoding)
                loudness = np.sqrt(np.mean(decoded ** 2)) / np.sqrt(np.mean(expected ** 2))
                self.assertLess(abs(loudness - 1.0), 0.2, encoding)

    async def test_a_booths_download_can_be_held_back(self):
        _, booth = await self.booth_file("encoding=wav&file_delay=0.6")
        started = time.monotonic()
        status, _ = await self.call("GET", booth["url"][len(self.api):])
        self.assertEqual(status, 200)
        self.assertGreater(time.monotonic() - started, 0.55)
        lookup_started = time.monotonic()
        await self.call_json("GET", "/api/booth?code=FILE2345")
        self.assertLess(time.monotonic() - lookup_started, 0.5)   # only the file waits

    async def test_a_booths_pack_can_jump(self):
        data, booth = await self.booth_file("encoding=rsp2&piece=24000&seconds=1&jump_after=0.5&jump_to=240000")
        self.assertEqual(booth["kind"], "messages")
        starts = [messages.read_float_piece(b).start_sample for b in messages.unpack(data)]
        self.assertEqual(starts, [0, 240000])

    async def test_booth_take_upload(self):
        await self.call_json("POST", "/studio/booth?code=CLOUD234&kind=audio", b"RIFF")
        body = json.dumps({"code": "CLOUD234", "name": "take-7.ybt", "size": 3}).encode()
        answer = await self.call_json("POST", "/api/booth/take", body)
        status, _ = await asyncio.to_thread(http, "PUT", answer["url"], b"abc")
        self.assertEqual(status, 200)
        await self.call_json("POST", "/api/booth/take/done", json.dumps({"code": "CLOUD234",
                                                                          "name": "take-7.ybt"}).encode())
        takes = (await self.call_json("GET", "/studio/booth/takes?code=CLOUD234"))["takes"]
        self.assertEqual([(t["name"], t["received"], t["done"]) for t in takes], [("take-7.ybt", 3, True)])
        unknown = json.dumps({"code": "NONE2345", "name": "x", "size": 1}).encode()
        self.assertEqual((await self.call("POST", "/api/booth/take", unknown))[0], 404)

    async def test_beat_streams_in_time_in_each_encoding(self):
        await self.welcome()
        for encoding, tag in [("rsp2", "RSP2"), ("rspf", "RSPF"), ("rspo", "RSPO")]:
            await self.call_json("POST", f"/studio/beat/start?encoding={encoding}&seconds=0.4&from=4800")
            started = time.monotonic()
            blocks = [await self.receive(tag)]
            while True:
                block = await asyncio.wait_for(self.artist.recv(), 5)
                if messages.tag_of(block) == "RSBE":
                    break
                if messages.tag_of(block) == tag:
                    blocks.append(block)
            elapsed = time.monotonic() - started
            self.assertGreater(elapsed, 0.25, encoding)   # paced, not sent in one burst
            heads = [messages.read_piece_header(b, tag) for b in blocks]
            starts = [h[0].start_sample for h in heads]
            self.assertEqual(starts[0], 4800, encoding)
            for (p, _, n), following in zip(heads, starts[1:]):
                self.assertEqual(p.start_sample + n, following, encoding)
            sent = messages.unpack((await self.call("GET", f"/studio/beat/sent.ybm?tag={tag}"))[1])
            self.assertEqual(sent, blocks)

    async def test_fresh_beat_request_restarts_the_opus_stream(self):
        await self.welcome()
        await self.call_json("POST", "/studio/beat/start?encoding=rspo")
        self.assertEqual(messages.read_opus_piece(await self.receive("RSPO")).flags, messages.OPUS_START)
        self.assertEqual(messages.read_opus_piece(await self.receive("RSPO")).flags, 0)
        await self.artist.send(messages.fresh_beat())
        for _ in range(20):
            if messages.read_opus_piece(await self.receive("RSPO")).flags & messages.OPUS_START:
                break
        else:
            self.fail("no stream start after RSBR")
        await self.call_json("POST", "/studio/beat/stop")
        self.assertEqual((await self.call_json("GET", "/studio/beat/status"))["freshAsks"], 1)

    async def test_a_headless_opus_stream_never_starts(self):
        await self.welcome()
        await self.call_json("POST", "/studio/beat/start?encoding=rspo&start_flag=0")
        await self.artist.send(messages.fresh_beat())
        flags = {messages.read_opus_piece(await self.receive("RSPO")).flags for _ in range(15)}
        self.assertEqual(flags, {0})

    async def send_take(self, numbered):
        """Sends take 9 of three pieces (one twice) and its end; returns the audio."""
        rng = np.random.default_rng(1)
        audio = rng.uniform(-0.5, 0.5, (1, 1440)).astype(np.float32)
        wire = []
        for i in range(3):
            piece = messages.Piece(take=9, start_sample=96000 + 480 * i, ppq=4.0 + 0.02 * i,
                                   audio=audio[:, 480 * i:480 * (i + 1)])
            if i == 1:
                block = messages.flac_piece(piece, refcodecs.flac_encode(piece.audio, 48000))
            else:
                block = messages.float_piece(piece)
            wire.append(messages.numbered(77, i, block) if numbered else block)
        end = messages.take_end(9, 3)
        wire.append(messages.numbered(77, 3, end) if numbered else end)
        for block in wire[:2] + [wire[1]] + wire[2:]:
            await self.artist.send(block)
        acks = [messages.read_acknowledge(await self.receive("RSAK")) for _ in range(5)]
        return audio, [(a["take"], a["key"]) for a in acks]

    async def test_takes_are_acknowledged_and_rebuilt(self):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        self.studio.producer.takes_dir = folder.name
        for numbered in (False, True):
            with self.subTest(numbered=numbered):
                await self.call_json("POST", "/studio/producer/clear")
                if self.artist is None:
                    await self.welcome()
                audio, acks = await self.send_take(numbered)
                keys = [0, 1, 1, 2, -1] if numbered else [96000, 96480, 96480, 96960, -1]
                self.assertEqual(acks, [(9, k) for k in keys])
                take = await self.call_json("GET", "/studio/producer/takes/9")
                self.assertEqual((take["pieces"], take["duplicates"], take["endCount"], take["complete"]),
                                 (3, 1, 3, True))
                self.assertEqual(take["takeIds"], [77] if numbered else [])
                wav = (await self.call("GET", take["wav"]))[1]
                rate, rebuilt = refcodecs.read_wav(wav)
                self.assertEqual(rebuilt.shape, audio.shape)
                with open(os.path.join(folder.name, "take-9.wav"), "rb") as written:
                    self.assertEqual(written.read(), wav)
                self.assertLessEqual(np.abs(rebuilt - audio).max(), 1.0 / 8388608)

    async def test_no_acknowledgements_when_switched_off(self):
        await self.call_json("POST", "/studio/producer/config", json.dumps({"ack": False}).encode())
        await self.welcome()
        await self.artist.send(messages.take_end(2, 0))
        await self.call_json("POST", "/studio/producer/send?msg=rsbe")
        self.assertEqual(messages.tag_of(await self.artist.recv()), "RSBE")
        status, _ = await self.call("POST", "/studio/producer/config", b'{"nonsense": 1}')
        self.assertEqual(status, 400)

    async def test_a_producer_with_a_project_names_it_after_every_welcome(self):
        project = {"id": "0a1b-2c3d", "song": "Nacht · Fahrt"}
        await self.call_json("POST", "/studio/producer/config", json.dumps({"project": project}).encode())
        for session in (1, 2):   # two sessions of one project
            with self.subTest(session=session):
                if self.artist is not None:
                    await self.artist.close()
                await self.join()
                await self.artist.send(messages.hello(self.studio.code))
                tags, block = [], b""
                while len(tags) < 6:
                    block = await asyncio.wait_for(self.artist.recv(), 5)
                    tags.append(messages.tag_of(block))
                self.assertEqual(tags, ["RSWK", "RSAI", "RSPS", "RSTK", "RSFT", "RSSG"])
                # Tag, then the id and the song as UTF-8 each ended by a 0 byte.
                self.assertEqual(block[:4], (0x52535347).to_bytes(4, "little"))
                self.assertEqual(block[4:], b"0a1b-2c3d\0" + "Nacht · Fahrt".encode() + b"\0")

        for refused in ({"id": "0a1b"}, {"id": 7, "song": "x"}, "0a1b", {"id": "a", "song": "b", "x": 1}):
            with self.subTest(refused=refused):
                status, _ = await self.call("POST", "/studio/producer/config",
                                            json.dumps({"project": refused}).encode())
                self.assertEqual(status, 400)
        self.assertEqual((await self.call_json("GET", "/studio/producer/config"))["project"], project)

        # Without a project the welcome ends as before.
        await self.call_json("POST", "/studio/producer/config", b'{"project": null}')
        await self.call_json("POST", "/studio/producer/welcome")
        await self.call_json("POST", "/studio/producer/send?msg=rsbe")
        tags = [messages.tag_of(await asyncio.wait_for(self.artist.recv(), 5)) for _ in range(6)]
        self.assertEqual(tags, ["RSWK", "RSAI", "RSPS", "RSTK", "RSFT", "RSBE"])

    async def test_relay_hooks_over_http(self):
        await self.welcome()
        moved = await self.call_json("POST", "/studio/relay/move")
        self.assertEqual(json.loads(await self.artist.recv()), moved)
        await self.call_json("POST", "/studio/relay/error?text=session%20closed")
        self.assertEqual(json.loads(await self.artist.recv()), {"error": "session closed"})
        await self.call_json("POST", "/studio/relay/drop")
        with self.assertRaises(websockets.ConnectionClosed):
            await asyncio.wait_for(self.artist.recv(), 5)
        self.assertEqual((await self.call("POST", "/studio/relay/drop"))[0], 409)
        log = await self.call_json("GET", "/studio/relay/log?event=drop")
        self.assertEqual(len(log["events"]), 1)


    async def test_a_stall_holds_the_beat_then_catches_up_with_the_positions_it_had(self):
        await self.welcome()
        await self.call_json("POST", "/studio/beat/start?encoding=rsp2&seconds=1.6")
        first = await self.receive("RSP2")
        self.assertEqual((await self.call("POST", "/studio/beat/stall?seconds=0.8"))[0], 200)
        arrivals = []
        while True:
            block = await asyncio.wait_for(self.artist.recv(), 5)
            if messages.tag_of(block) == "RSBE":
                break
            if messages.tag_of(block) == "RSP2":
                arrivals.append((time.monotonic(), messages.read_float_piece(block)))
        pieces = [first] + [p for _, p in arrivals]
        starts = [messages.read_float_piece(first).start_sample] + [p.start_sample for p in pieces[1:]]
        self.assertEqual(starts, [i * 4800 for i in range(len(starts))])   # nothing skipped or repeated
        self.assertEqual(len(starts), 16)
        gaps = [b[0] - a[0] for a, b in zip(arrivals, arrivals[1:])]
        stall = gaps.index(max(gaps))
        self.assertGreater(gaps[stall], 0.6)
        # What was held comes at once: five pieces paced would take 0.5 s.
        self.assertLess(sum(gaps[stall + 1:stall + 6]), 0.25)
        self.assertEqual((await self.call_json("GET", "/studio/beat/status"))["stalls"], 1)
        self.assertEqual((await self.call("POST", "/studio/beat/stall?seconds=1"))[0], 409)
        self.assertEqual((await self.call("POST", "/studio/beat/stall?seconds=0"))[0], 400)

    async def test_line_conditions_change_the_open_udp_path(self):
        await self.join()
        udp = self.studio.relay.udp[self.studio.code]
        await self.call_json("POST", "/studio/relay/udp?loss=0.12&delay=0.05&reorder=0.1")
        self.assertEqual((udp.loss, udp.delay, udp.reorder), (0.12, 0.05, 0.1))
        await self.call_json("POST", "/studio/relay/udp?loss=0")
        self.assertEqual((udp.loss, udp.delay, udp.reorder), (0.0, 0.05, 0.1))

    async def test_statistics_are_logged_with_their_keys_in_order_and_number_kinds(self):
        await self.join()
        text = '{"stats":{"app":"artist 1","udpRttMs":12,"sampleRate":48000.0,"direct":false}}'
        await self.artist.send(text)
        await self.artist.send('{"stats": 3}')
        for _ in range(50):
            log = await self.call_json("GET", "/studio/relay/log?event=stats")
            if len(log["events"]) == 2:
                break
            await asyncio.sleep(0.02)
        first, second = [e["stats"] for e in log["events"]]
        self.assertEqual(first["keys"], ["app", "udpRttMs", "sampleRate", "direct"])
        self.assertEqual(first["kinds"], {"app": "text", "udpRttMs": "int", "sampleRate": "float", "direct": "bool"})
        self.assertTrue(first["oneLine"])
        self.assertIsNone(second)

    async def test_artist_requests_reach_the_producer(self):
        await self.welcome()
        await self.artist.send(messages.track_mute(1, "Bass", True))
        state = await self.receive("RSTK")
        self.assertIn(b"Bass\0", state)
        self.assertTrue((await self.call_json("GET", "/studio/producer/config"))["tracks"][1]["muted"])
        await self.artist.send(messages.transport(True, False, 8.0))   # play from quarter 8
        piece = messages.read_float_piece(await self.receive("RSP2"))
        self.assertEqual((piece.start_sample, piece.ppq, piece.bar), (192000, 8.0, 2))
        await self.artist.send(messages.transport(False, False, 0.0))
        await self.receive("RSBE")
        tags = [m["tag"] for m in (await self.call_json("GET", "/studio/producer/received"))["messages"]]
        self.assertEqual(tags, ["RSHI", "RSTM", "RSTR", "RSTR"])

    async def test_a_stopped_host_moves_without_playing_and_plays_on_from_there(self):
        await self.welcome()
        await self.artist.send(messages.transport(True, False, 4.0))
        self.assertEqual(messages.read_float_piece(await self.receive("RSP2")).start_sample, 96000)
        await self.artist.send(messages.transport(False, False, 0.0))
        await self.receive("RSBE")
        # Stopped, continue set: the host moves to quarter 8 and stays stopped.
        await self.artist.send(messages.transport(False, True, 8.0))
        state = await self.call_json("GET", "/studio/producer/state")
        for _ in range(100):
            if state["beat"]["ppq"] == 8.0:
                break
            await asyncio.sleep(0.01)
            state = await self.call_json("GET", "/studio/producer/state")
        self.assertEqual((state["beat"]["running"], state["beat"]["ppq"]), (False, 8.0))
        # The artist hears of it: RSTK's host ready, muting allowed, playing
        # flags, then the host's position (older states may come first).
        state = None
        while state != (True, True, False, 8.0):
            state = struct.unpack_from("<???d", await self.receive("RSTK"), 4)
        await self.artist.send(messages.transport(True, True, 0.0))   # continue: from where it stands
        piece = messages.read_float_piece(await self.receive("RSP2"))
        self.assertEqual((piece.start_sample, piece.ppq), (192000, 8.0))

    async def test_a_tracks_level_follows_its_pattern_in_every_bar(self):
        tracks = [{"index": 0, "name": "Drums", "colour": 0xD9534F, "level": 0.75, "pattern": [0, 0.5]},
                  {"index": 1, "name": "Bass", "colour": 0x5B8DEF, "level": 0.5}]
        await self.call_json("POST", "/studio/producer/config",
                             json.dumps({"tracks": tracks, "state_every": 0.02}).encode())
        await self.welcome()
        await self.call_json("POST", "/studio/beat/start?encoding=rsp2&bpm=240&numerator=3&seconds=1.5")
        seen = {"on": 0, "off": 0}
        while seen["on"] < 5 or seen["off"] < 5:
            block = await self.receive("RSTK")
            playing, ppq = struct.unpack_from("<?d", block, 6)
            if not playing:
                continue
            levels = track_levels_of(block)
            phase = (ppq % 3.0) / 3.0
            self.assertEqual(levels["Bass"], 0.5)
            self.assertEqual(levels["Drums"], 0.75 if phase < 0.5 else 0.0, ppq)
            seen["on" if phase < 0.5 else "off"] += 1
        for pattern in ([0.5, 0.2], [0, 2], "half", [0]):
            status, _ = await self.call("POST", "/studio/producer/config",
                                        json.dumps({"tracks": [dict(tracks[0], pattern=pattern)]}).encode())
            self.assertEqual(status, 400, pattern)
        status, _ = await self.call("POST", "/studio/producer/config", json.dumps({"state_every": 0}).encode())
        self.assertEqual(status, 400)

    async def test_a_producer_can_start_its_beat_on_the_welcome(self):
        await self.call_json("POST", "/studio/producer/config",
                             json.dumps({"beat_on_welcome": {"encoding": "rsp2", "seconds": 0.3}}).encode())
        await self.welcome()
        piece = messages.read_float_piece(await self.receive("RSP2"))
        self.assertEqual(piece.start_sample, 0)
        await self.receive("RSBE")
        status, _ = await self.call("POST", "/studio/producer/config",
                                    json.dumps({"beat_on_welcome": 3}).encode())
        self.assertEqual(status, 400)

    async def test_producer_leaving_and_coming_back(self):
        await self.welcome()
        await self.call_json("POST", "/studio/producer/leave")
        self.assertEqual(json.loads(await self.artist.recv()), {"peer": False})
        self.assertEqual((await self.call_json("POST", "/studio/producer/join"))["joined"], True)
        self.assertEqual(json.loads(await self.artist.recv()), {"peer": True})
        await self.artist.send(messages.hello(self.studio.code))
        self.assertEqual(messages.tag_of(await self.artist.recv()), "RSWK")


class CommandLine(unittest.TestCase):
    def start(self, *arguments):
        process = subprocess.Popen(["/usr/bin/python3", os.path.join(HERE, "studio.py"), *arguments],
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.addCleanup(process.stderr.close)
        self.addCleanup(process.stdout.close)
        self.addCleanup(lambda: process.poll() is None and process.kill())
        return process

    def test_prints_its_addresses_first_and_stops_on_a_signal(self):
        for sig in (signal.SIGTERM, signal.SIGINT):
            with self.subTest(signal=sig):
                process = self.start("--code", "abcd-2345")
                port = int(process.stdout.readline())
                info = json.loads(process.stdout.readline())
                self.assertEqual(info["code"], "ABCD2345")
                self.assertEqual(info["api"], f"http://127.0.0.1:{port}")
                self.assertTrue(info["relay"].startswith("ws://127.0.0.1:"))
                status, data = http("GET", info["control"] + "/info")
                self.assertEqual((status, json.loads(data)), (200, info))
                process.send_signal(sig)
                self.assertEqual(process.wait(10), 0)

    def test_a_taken_port_is_an_error(self):
        first = self.start()
        port = int(first.stdout.readline())
        second = self.start("--service-port", str(port))
        self.assertEqual(second.wait(10), 2)
        self.assertIn("studio:", second.stderr.read())
        first.send_signal(signal.SIGTERM)
        self.assertEqual(first.wait(10), 0)


if __name__ == "__main__":
    unittest.main()
