"""The booth's take calls as the artist makes them: faults per step, a held
PUT, the headers in the log and the summary of what arrived."""
import asyncio
import json
import os
import sys
import time
import unittest

import numpy as np

HERE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import messages  # noqa: E402
import refcodecs  # noqa: E402
from studio import Studio  # noqa: E402
from test_studio import http  # noqa: E402


def a_take(code, name, data):
    """take, PUT, done as the artist makes them; the three statuses (None
    for a step not reached)."""
    statuses = [None, None, None]
    statuses[0], answer = http("POST", f"{code['api']}/api/booth/take",
                               json.dumps({"code": code["code"], "name": name, "size": len(data)}).encode())
    if statuses[0] != 200:
        return statuses
    statuses[1], _ = http("PUT", json.loads(answer)["url"], data)
    if statuses[1] != 200:
        return statuses
    statuses[2], _ = http("POST", f"{code['api']}/api/booth/take/done",
                          json.dumps({"code": code["code"], "name": name}).encode())
    return statuses


def pack_take(name, take_id, pieces, float_pieces=True):
    blocks = [messages.peer_name(name)]
    for i in range(pieces):
        piece = messages.Piece(take=3, start_sample=48000 + 480 * i, ppq=2.0 + 0.02 * i,
                               audio=np.full((1, 480), 0.25, np.float32))
        inner = messages.float_piece(piece) if float_pieces else \
            messages.flac_piece(piece, refcodecs.flac_encode(piece.audio, 48000))
        blocks.append(messages.numbered(take_id, i, inner))
    blocks.append(messages.numbered(take_id, pieces, messages.take_end(3, pieces)))
    return messages.pack(blocks)


class BoothTakes(unittest.IsolatedAsyncioTestCase):
    async def asyncSetUp(self):
        self.studio = Studio()
        await self.studio.start(with_producer=False)
        self.api = self.studio.api_url
        self.booth = {"api": self.api, "code": "TAKE2345"}
        await self.call("POST", "/studio/booth?code=TAKE2345&beat=clicks&encoding=wav&seconds=0.2")

    async def asyncTearDown(self):
        await self.studio.stop()

    async def call(self, method, path, body=b""):
        status, data = await asyncio.to_thread(http, method, self.api + path, body)
        self.assertEqual(status, 200, data)
        return json.loads(data)

    async def upload(self, name, data):
        return await asyncio.to_thread(a_take, self.booth, name, data)

    async def test_each_step_fails_as_often_as_told(self):
        for step, at in (("take", 0), ("put", 1), ("done", 2)):
            with self.subTest(step=step):
                await self.call("POST", f"/studio/booth/fail?step={step}&status=503&count=2")
                for attempt in range(2):
                    statuses = await self.upload(f"take-1-a-{step}.ybt", b"x")
                    self.assertEqual(statuses[at], 503, attempt)
                    self.assertEqual(statuses[:at], [200] * at)
                self.assertEqual(await self.upload(f"take-1-a-{step}.ybt", b"x"), [200, 200, 200])

    async def test_the_log_has_the_headers_and_the_takes_their_summaries(self):
        pack = pack_take("Mara Quinn", 77, 3)
        part = refcodecs.flac_encode(np.concatenate([np.zeros(96000), np.full(4800, 0.5)])[None, :], 48000)
        self.assertEqual(await self.upload("take-3-4d.ybt", pack), [200, 200, 200])
        self.assertEqual(await self.upload("take-3-4d-1.flac", part), [200, 200, 200])

        log = (await self.call("GET", "/studio/service/log"))["requests"]
        puts = [r for r in log if r["method"] == "PUT"]
        self.assertEqual(len(puts), 2)
        self.assertIn("content-type", puts[0]["headers"])
        self.assertNotIn("authorization", puts[0]["headers"])

        takes = {t["name"]: t for t in (await self.call("GET", "/studio/booth/takes?code=TAKE2345"))["takes"]}
        summary = takes["take-3-4d.ybt"]["summary"]
        self.assertEqual((summary["first"], summary["artist"], summary["takeIds"], summary["sequence"]),
                         ("RSAI", "Mara Quinn", [77], [0, 1, 2, 3]))
        self.assertEqual((summary["inner"], summary["end"]), (["RSP2"] * 3 + ["RSTE"], {"take": 3, "pieces": 3}))
        self.assertEqual((summary["pieceSamples"], summary["firstStart"]), (1440, 48000))
        flac = takes["take-3-4d-1.flac"]["summary"]
        self.assertEqual((flac["rate"], flac["bits"], flac["channels"], flac["samples"], flac["leadingZeros"]),
                         (48000, 24, 1, 100800, 96000))

    async def test_a_held_put_answers_when_released(self):
        await self.call("POST", "/studio/booth/hold?seconds=30")
        started = time.monotonic()
        waiting = asyncio.ensure_future(self.upload("take-2-b.ybt", b"x"))
        await asyncio.sleep(0.5)
        self.assertFalse(waiting.done())
        await self.call("POST", "/studio/booth/hold?seconds=0")
        self.assertEqual(await waiting, [200, 200, 200])
        self.assertLess(time.monotonic() - started, 5)


if __name__ == "__main__":
    unittest.main()
