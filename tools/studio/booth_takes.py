"""The takes a cloud session's artist uploads to the producer's session, as
the service receives them, with faults to order.

API (the artist's calls; none of them carries an Authorization header):
- POST /api/booth/take {"code", "name", "size"}: 200 {"url"} to PUT the take
  to, 400 without a code and a name, 404 when no booth has that code, 507
  when the booth is full.
- PUT that url: 200 once the bytes are in (after a hold, when one is set).
- POST /api/booth/take/done {"code", "name"}: 200 when that take's bytes
  arrived, 404 otherwise.

Control:
- POST /studio/booth/fail?step=take|put|done&status=S&count=N: the next N
  calls of that step answer S (N=0 clears the step's fault).
- POST /studio/booth/hold?seconds=S: each PUT from now on waits S seconds
  before it answers (0 ends the hold, also for a PUT waiting now).
- GET /studio/booth/takes?code=C: {"takes": [{"id", "name", "size",
  "received", "done", "contentType", "summary"}]}, the summary decoded from
  the bytes with the studio's own readers (summary_of).

Every call also lands in the service's log with its headers.
"""
import asyncio
import secrets

import messages
import refcodecs
from service import HttpError, json_response

STEPS = ("take", "put", "done")


def _pack_summary(data):
    blocks = messages.unpack(data)
    if blocks is None or not blocks:
        return {"kind": "pack", "error": "not a pack of messages"}
    numbered = [messages.read_numbered(b) for b in blocks[1:]]
    wrapped = [n for n in numbered if n is not None]
    inner = [messages.tag_of(n["inner"]) for n in wrapped]
    end = messages.read_take_end(wrapped[-1]["inner"]) if wrapped and inner[-1] == "RSTE" else None
    samples, starts = 0, []
    for n, tag in zip(wrapped, inner):
        piece = None
        if tag == "RSP2":
            piece = messages.read_float_piece(n["inner"])
        elif tag == "RSPF":
            piece = messages.read_flac_piece(n["inner"], refcodecs.flac_decode)
        if piece is not None:
            samples += piece.samples
            starts.append(piece.start_sample)
    return {"kind": "pack", "messages": len(blocks), "first": messages.tag_of(blocks[0]),
            "artist": messages.read_peer_name(blocks[0]),
            "unnumbered": len(numbered) - len(wrapped),
            "takeIds": sorted({n["takeId"] for n in wrapped}),
            "sequence": [n["seq"] for n in wrapped], "inner": inner,
            "end": end, "pieceSamples": samples, "firstStart": starts[0] if starts else None,
            "piecesInOrder": starts == sorted(starts)}


def _flac_summary(data):
    info = refcodecs.flac_stream_info(data)
    decoded = refcodecs.flac_decode(data)
    if info is None or decoded is None:
        return {"kind": "flac", "error": "not a complete FLAC stream"}
    rate, channels, bits, total = info
    audio = decoded[1]
    nonzero = (audio != 0).any(axis=0).nonzero()[0]
    return {"kind": "flac", "rate": rate, "channels": channels, "bits": bits, "samples": total,
            "leadingZeros": int(nonzero[0]) if len(nonzero) else int(total)}


def summary_of(name, data):
    """What an uploaded take holds: for a ".ybt" pack the artist's name of
    its first message (RSAI), the numbered messages' take ids, sequence
    numbers and inner tags, the end's count and the pieces' samples; for a
    FLAC part its rate, channels, bits, samples and the zero samples it
    starts with."""
    if data is None:
        return None
    if name.endswith(".ybt"):
        return _pack_summary(data)
    if name.endswith(".flac"):
        return _flac_summary(data)
    return {"kind": "unknown"}


class BoothTakes:
    def __init__(self, service):
        self.service = service
        self.uploads = {}   # id -> {"code", "name", "size", "bytes", "done", "contentType"}
        self.faults = {}    # step -> [status, count]
        self.hold_seconds = 0.0
        self.released = asyncio.Event()

    # -------------------------------------------------------------- API

    async def api(self, request):
        """The take calls; None when the request is not one."""
        route = (request.method, request.path)
        if route == ("POST", "/api/booth/take"):
            return self._fault("take") or self._take_start(request.json())
        if request.method == "PUT" and request.path.startswith("/studio/uploads/"):
            return self._fault("put") or await self._put(request)
        if route == ("POST", "/api/booth/take/done"):
            return self._fault("done") or self._take_done(request.json())
        return None

    def _fault(self, step):
        fault = self.faults.get(step)
        if fault is None or fault[1] <= 0:
            return None
        fault[1] -= 1
        return json_response({"error": "injected"}, fault[0])

    def _take_start(self, body):
        if body is None or not isinstance(body.get("code"), str) or not isinstance(body.get("name"), str):
            return json_response({"error": "code and name wanted"}, 400)
        booth = self.service.booths.get(body["code"])
        if booth is None:
            return json_response({"error": "not found"}, 404)
        if booth["full"]:
            return json_response({"error": "full"}, 507)
        upload_id = secrets.token_hex(8)
        self.uploads[upload_id] = {"code": body["code"], "name": body["name"], "size": body.get("size"),
                                   "bytes": None, "done": False, "contentType": None}
        return json_response({"url": f"{self.service.base}/studio/uploads/{upload_id}"})

    async def _put(self, request):
        upload = self.uploads.get(request.path.rsplit("/", 1)[1])
        if upload is None:
            return json_response({"error": "not found"}, 404)
        if self.hold_seconds > 0:
            try:
                await asyncio.wait_for(self.released.wait(), self.hold_seconds)
            except asyncio.TimeoutError:
                pass
        upload["bytes"], upload["summary"] = request.body, None
        upload["contentType"] = request.headers.get("content-type")
        return json_response({})

    def _take_done(self, body):
        if body is None:
            return json_response({"error": "code and name wanted"}, 400)
        for upload in self.uploads.values():
            if (upload["code"], upload["name"]) == (body.get("code"), body.get("name")) \
                    and upload["bytes"] is not None:
                upload["done"] = True
                return json_response({})
        return json_response({"error": "not found"}, 404)

    # ---------------------------------------------------------- control

    def control_routes(self):
        return {("POST", "/studio/booth/fail"): self.fail,
                ("POST", "/studio/booth/hold"): self.hold,
                ("GET", "/studio/booth/takes"): self.takes}

    async def fail(self, request):
        step = request.arg("step", "")
        if step not in STEPS:
            raise HttpError(400, "step is take, put or done")
        status, count = request.arg("status", 500, int), request.arg("count", 1, int)
        if not 100 <= status <= 599 or count < 0:
            raise HttpError(400, "a status of 100 to 599 and a count of 0 or more wanted")
        self.faults[step] = [status, count]
        return json_response({"step": step, "status": status, "count": count})

    async def hold(self, request):
        seconds = request.arg("seconds", 0.0, float)
        if not 0.0 <= seconds <= 300.0:
            raise HttpError(400, "seconds is 0 to 300")
        self.hold_seconds = seconds
        self.released.set()
        self.released = asyncio.Event()
        return json_response({"seconds": seconds})

    async def takes(self, request):
        code = request.arg("code", "")
        listed = []
        for i, u in self.uploads.items():
            if u["code"] != code:
                continue
            # Decoded once: tests ask for the list again and again while they wait.
            if u.get("summary") is None and u["bytes"] is not None:
                u["summary"] = await asyncio.to_thread(summary_of, u["name"], u["bytes"])
            listed.append({"id": i, "name": u["name"], "size": u["size"], "received": len(u["bytes"] or b""),
                           "done": u["done"], "contentType": u["contentType"], "summary": u.get("summary")})
        return json_response({"takes": listed})

    def bytes_of(self, upload_id):
        upload = self.uploads.get(upload_id)
        return None if upload is None else upload["bytes"]
