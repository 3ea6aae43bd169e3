"""A stand-in for the producer's plug-in: joins the relay room as "producer",
welcomes the artist, streams the known beat, acknowledges take messages and
rebuilds every take from its pieces.

The welcome: on the artist's hello (RSHI with the room's code) it sends RSWK,
then RSAI (its name), RSPS (transport allowed), RSTK (track state), RSFT
and RSNT when it accepts FLAC takes / wants numbered take messages, and last
RSSG when it is configured with a project (its id and song name), so that
every session in the room is one of that project.

Take messages: RSP2 / RSPF pieces (take > 0) and RSTE, bare or inside RSTP.
Each is acknowledged with RSAK(take, key), key = the piece's start sample
(bare), its sequence number (numbered) or -1 (end of take).

The beat goes over the WebSocket, or with path "udp" as the relay's UDP
fragments to the artist (`udp_send`, given by the studio); its closing Opus
message and RSBE take the same path.
"""
import asyncio
import collections
import json
import os
import time

import numpy as np
import websockets

import beat
import messages
import refcodecs
import track_levels

PATHS = ("ws", "udp")   # how the beat travels to the artist

DEFAULT_TRACKS = [
    {"index": 0, "name": "Drums", "colour": 0xD9534F, "muted": False, "extra": False, "level": 0.6},
    {"index": 1, "name": "Bass", "colour": 0x5B8DEF, "muted": False, "extra": False, "level": 0.4},
    {"index": 2, "name": "Keys", "colour": 0x7BC67B, "muted": True, "extra": True, "level": 0.0},
]


def default_config():
    return {
        "name": "Studio Producer",
        "welcome": True,            # answer the artist's hello
        "check_code": True,         # only a hello with this room's code is welcomed
        "transport_allowed": True,  # RSPS
        "flac": True,               # send RSFT: takes may come as FLAC, and acks will come
        "numbered": False,          # send RSNT: take messages wrapped in RSTP
        "ack": True,                # acknowledge take messages
        "ack_delay_ms": 0,
        "follow_transport": True,   # RSTR from the artist starts and stops the beat
        "restart_on_fresh": True,   # RSBR starts a fresh Opus stream
        "host_ready": True,
        "muting_allowed": True,
        "tracks": [dict(t) for t in DEFAULT_TRACKS],
        "project": None,            # {"id", "song"}: RSSG right after the welcome
        "beat_on_welcome": None,    # beat parameters: a welcome starts the beat unless one runs
        "state_every": 0.25,        # seconds of beat between track states while it plays
    }


def project_error(value):
    """Why a "project" setting is refused, or None for a usable one."""
    if value is None:
        return None
    if not isinstance(value, dict) or set(value) != {"id", "song"}:
        return 'project is null or {"id": text, "song": text}'
    if not all(isinstance(value[k], str) for k in ("id", "song")):
        return "the project's id and song are text"
    return None


# ------------------------------------------------------------------ takes

class Take:
    """Everything received for one take number, rebuilt into one recording."""

    def __init__(self, number):
        self.number = number
        self.pieces = {}          # key -> Piece, the first copy of each
        self.arrivals = []        # keys in arrival order, duplicates included
        self.duplicates = 0
        self.encodings = set()
        self.take_ids = set()
        self.end_count = None
        self.errors = []

    def add_piece(self, key, piece, encoding):
        self.arrivals.append(key)
        self.encodings.add(encoding)
        if key in self.pieces:
            self.duplicates += 1
            return
        self.pieces[key] = piece

    def ordered(self):
        return sorted(self.pieces.values(), key=lambda p: p.start_sample)

    def rebuild(self):
        """(sample rate, channels x samples, gaps, overlaps) from the first
        start sample to the last end; a gap is filled with silence."""
        pieces = self.ordered()
        if not pieces:
            return 48000.0, np.zeros((1, 0), np.float32), [], []
        origin = pieces[0].start_sample
        end = max(p.start_sample + p.samples for p in pieces)
        channels = max(p.channels for p in pieces)
        audio = np.zeros((channels, end - origin), np.float32)
        gaps, overlaps, reached = [], [], origin
        for p in pieces:
            if p.start_sample > reached:
                gaps.append([reached, p.start_sample])
            elif p.start_sample < reached:
                overlaps.append([p.start_sample, reached])
            at = p.start_sample - origin
            audio[:p.channels, at:at + p.samples] = p.audio
            reached = max(reached, p.start_sample + p.samples)
        return pieces[0].sample_rate, audio, gaps, overlaps

    def summary(self):
        rate, audio, gaps, overlaps = self.rebuild()
        pieces = self.ordered()
        return {
            "take": self.number,
            "pieces": len(self.pieces),
            "received": len(self.arrivals),
            "duplicates": self.duplicates,
            "encodings": sorted(self.encodings),
            "takeIds": sorted(self.take_ids),
            "ended": self.end_count is not None,
            "endCount": self.end_count,
            "complete": self.end_count is not None and self.end_count == len(self.pieces) and not gaps,
            "startSample": pieces[0].start_sample if pieces else None,
            "startPpq": pieces[0].ppq if pieces else None,
            "samples": audio.shape[1],
            "channels": audio.shape[0],
            "sampleRate": rate,
            "gaps": gaps,
            "overlaps": overlaps,
            "errors": self.errors,
            "wav": f"/studio/producer/takes/{self.number}.wav",
        }

    def wav(self):
        rate, audio, _, _ = self.rebuild()
        return refcodecs.wav_float(audio, rate)


def describe(block):
    """A JSON-friendly account of a message the artist sent."""
    tag = messages.tag_of(block)
    entry = {"tag": tag or block[:4].hex(), "size": len(block)}
    readers = {
        "RSHI": lambda b: {"code": messages.read_hello(b)},
        "RSAI": lambda b: {"name": messages.read_peer_name(b)},
        "RSBR": lambda b: {"value": messages.read_flag(b, "RSBR")},
        "RSBQ": lambda b: {"better": messages.read_flag(b, "RSBQ")},
        "RSCN": lambda b: {"report": messages.read_connection_report(b)},
        "RSTR": lambda b: messages.read_transport(b) or {"invalid": True},
        "RSTM": lambda b: messages.read_track_mute(b) or {"invalid": True},
        "RSTE": lambda b: messages.read_take_end(b) or {"invalid": True},
    }
    if tag in readers:
        entry.update(readers[tag](block))
    elif tag in ("RSP2", "RSPF"):
        head = messages.read_piece_header(block, tag)
        entry.update(head[0].header_fields() | {"channels": head[1], "samples": head[2]}
                     if head else {"invalid": True})
    elif tag == "RSTP":
        wrapped = messages.read_numbered(block)
        if wrapped is None:
            entry["invalid"] = True
        else:
            entry.update({"takeId": wrapped["takeId"], "seq": wrapped["seq"],
                          "inner": describe(wrapped["inner"])})
    return entry


class SentBeat:
    """The beat messages of the current or last run, the newest 64 MiB of
    them, so that a beat left running for hours does not fill the memory."""

    LIMIT = 64 * 1024 * 1024

    def __init__(self):
        self.blocks = collections.deque()
        self.size = 0
        self.count = 0      # every message of the run, kept or not

    def append(self, block):
        self.blocks.append(block)
        self.size += len(block)
        self.count += 1
        while self.size > self.LIMIT:
            self.size -= len(self.blocks.popleft())

    def __iter__(self):
        return iter(list(self.blocks))


# --------------------------------------------------------------- producer

class Producer:
    def __init__(self, relay_url, code, clock=time.monotonic):
        self.relay_url, self.code, self.clock = relay_url, code, clock
        self.started = clock()
        self.config = default_config()
        self.ws = None
        self.joined = False
        self.artist_present = False
        self.welcomes = 0
        self.received = []        # (entry, block)
        self.takes = {}
        self.sent_counts = {}
        self.beat_sent = SentBeat()
        self.beat_task = None
        self.beat_stream = None
        self.beat_params = None
        self.beat_error = None
        self.stall_until = 0.0     # loop time until which the running beat holds its messages
        self.stalls = 0
        self.fresh_asks = 0
        self.host_playing = False
        self.host_position = None  # where a stopped host stands (samples at the beat's rate), when moved
        self.events = []
        self.takes_dir = None     # finished takes are also written here
        self.udp_send = None      # block -> bool: a beat message over the relay's UDP side
        self._runner = None
        self._wanted = False
        self._ticket = None
        self._url = relay_url

    # ------------------------------------------------------- connection

    async def join(self):
        """Connects to the relay and waits for the room's answer."""
        self._wanted = True
        if self._runner is None or self._runner.done():
            self._runner = asyncio.ensure_future(self._run())
        for _ in range(200):
            if self.joined:
                return True
            await asyncio.sleep(0.01)
        return self.joined

    async def leave(self):
        self._wanted = False
        if self.ws is not None:
            await self.ws.close()
        if self._runner is not None:
            await asyncio.gather(self._runner, return_exceptions=True)
            self._runner = None

    async def stop(self):
        await self.stop_beat(end=False)
        await self.leave()

    async def _run(self):
        while self._wanted:
            try:
                async with websockets.connect(self._url, max_size=16 * 1024 * 1024) as ws:
                    self.ws = ws
                    join = {"role": "producer", "room": self.code, "moves": 1,
                            "name": self.config["name"]}
                    if self._ticket:
                        join["ticket"] = self._ticket
                        self._ticket = None
                    await ws.send(json.dumps(join))
                    async for message in ws:
                        if isinstance(message, bytes):
                            await self._binary(message)
                        elif await self._text(message):
                            break
            except (OSError, asyncio.TimeoutError, websockets.WebSocketException):
                pass
            self.ws, self.joined, self.artist_present = None, False, False
            if self._wanted:
                await asyncio.sleep(0.2)

    def _event(self, kind, **fields):
        self.events.append({"t": round(self.clock() - self.started, 4), "event": kind} | fields)

    async def _text(self, text):
        """Handles a relay message; true when the connection should end."""
        try:
            message = json.loads(text)
        except ValueError:
            return False
        if not isinstance(message, dict):
            return False
        self._event("relay", message=message)
        if "move" in message:
            self._url = message["move"].get("url", self._url)
            self._ticket = message["move"].get("ticket")
            return True
        if "error" in message:
            self._wanted = False
            return True
        if message.get("ok") is True:
            self.joined = True
            self.artist_present = bool(message.get("peer"))
        elif "peer" in message:
            self.artist_present = bool(message["peer"])
        return False

    async def send(self, block, path="ws"):
        tag = messages.tag_of(block) or "?"
        self.sent_counts[tag] = self.sent_counts.get(tag, 0) + 1
        if path == "udp":
            return self.udp_send is not None and self.udp_send(block)
        if self.ws is None:
            return False
        try:
            await self.ws.send(block)
            return True
        except websockets.ConnectionClosed:
            return False

    # --------------------------------------------------------- messages

    def _record(self, block):
        entry = {"i": len(self.received), "t": round(self.clock() - self.started, 4)}
        entry.update(describe(block))
        self.received.append((entry, bytes(block)))

    def received_since(self, since=0, tag=None):
        return [(e, b) for e, b in self.received[since:] if tag is None or e["tag"] == tag]

    async def _binary(self, block):
        self._record(block)
        tag = messages.tag_of(block)
        if tag == "RSHI":
            await self._hello(block)
        elif tag in ("RSP2", "RSPF", "RSTE", "RSTP"):
            await self._take_message(block)
        elif tag == "RSBR" and messages.read_flag(block, "RSBR") is not None:
            self.fresh_asks += 1
            if self.config["restart_on_fresh"] and self.beat_stream is not None:
                self.beat_stream.restart()
        elif tag == "RSTR":
            await self._transport(messages.read_transport(block))
        elif tag == "RSTM":
            await self._mute(messages.read_track_mute(block))

    async def _hello(self, block):
        code = messages.read_hello(block)
        if code is None or not self.config["welcome"]:
            return
        if self.config["check_code"] and code != self.code:
            return
        await self.welcome()

    async def welcome(self):
        self.welcomes += 1
        await self.send(messages.welcome())
        await self.send(messages.peer_name(self.config["name"]))
        await self.send(messages.transport_allowed(self.config["transport_allowed"]))
        await self.send(self.track_state())
        if self.config["flac"]:
            await self.send(messages.takes_flac())
        if self.config["numbered"]:
            await self.send(messages.takes_numbered())
        project = self.config["project"]
        if project is not None:
            await self.send(messages.project(project["id"], project["song"]))
        if self.beat_stream is not None:
            self.beat_stream.restart()    # a newcomer needs an Opus stream start
        if self.config["beat_on_welcome"] is not None and self.beat_task is None:
            try:
                await self.start_beat(dict(self.config["beat_on_welcome"]))
            except (TypeError, ValueError) as error:
                self.beat_error = repr(error)

    def track_state(self):
        c = self.config
        ppq, p = self.host_ppq(), self.beat_params or {}
        bar_length = 4.0 * int(p.get("numerator", 4)) / int(p.get("denominator", 4))
        tracks = [messages.Track(int(t["index"]), str(t["name"]), int(t.get("colour", 0x808080)),
                                 bool(t.get("muted")), bool(t.get("extra")),
                                 track_levels.level_at(t, ppq, bar_length))
                  for t in c["tracks"]]
        return messages.track_state(c["host_ready"], c["muting_allowed"], self.host_playing, ppq, tracks)

    def host_ppq(self):
        p, s = self.beat_params or {}, self.beat_stream
        if self.beat_task is None and self.host_position is not None:
            return self.host_position * float(p.get("bpm", 120.0)) / (int(p.get("rate", 48000)) * 60.0)
        if s is None:
            return 0.0
        return s.position * s.source.bpm / (s.rate * 60.0)

    async def _mute(self, request):
        if request is None or not self.config["muting_allowed"]:
            return
        for t in self.config["tracks"]:
            if t["index"] == request["index"]:
                t["muted"] = request["muted"]
        await self.send(self.track_state())

    async def _transport(self, request):
        """Play from a position, or on from where the host stands; stop; or,
        stopped with continue set, move the host to the position without
        playing, so that the next continue plays from there."""
        if request is None or not (self.config["follow_transport"] and self.config["transport_allowed"]):
            return
        params = dict(self.beat_params or {})
        rate, bpm = int(params.get("rate", 48000)), float(params.get("bpm", 120))
        at = int(round(request["position"] * rate * 60.0 / bpm))
        if not request["play"]:
            await self.stop_beat()
            if request["continue"]:
                self.host_position = at
                await self.send(self.track_state())
            return
        if not request["continue"]:
            params["from"] = at
        elif self.host_position is not None:
            params["from"] = self.host_position
        elif self.beat_stream is not None:
            params["from"] = self.beat_stream.position
        await self.start_beat(params)

    # ------------------------------------------------------------- takes

    async def _take_message(self, block):
        tag = messages.tag_of(block)
        seq, take_id, inner = None, None, block
        if tag == "RSTP":
            wrapped = messages.read_numbered(block)
            if wrapped is None:
                return
            seq, take_id, inner = wrapped["seq"], wrapped["takeId"], wrapped["inner"]
            tag = messages.tag_of(inner)
        if tag == "RSTE":
            end = messages.read_take_end(inner)
            if end is None or end["take"] <= 0:
                return
            take = self.takes.setdefault(end["take"], Take(end["take"]))
            take.end_count = end["pieces"]
            if take_id is not None:
                take.take_ids.add(take_id)
                if seq != end["pieces"]:
                    take.errors.append(f"end of take numbered {seq}, count {end['pieces']}")
            self._write_take(take)
            await self._acknowledge(end["take"], -1)
            return
        if tag == "RSP2":
            piece = messages.read_float_piece(inner)
        elif tag == "RSPF":
            piece = await asyncio.to_thread(messages.read_flac_piece, inner, refcodecs.flac_decode)
        else:
            return
        if piece is None or piece.take <= 0:
            self._event("unreadable take message", tag=tag, size=len(inner))
            return
        take = self.takes.setdefault(piece.take, Take(piece.take))
        if take_id is not None:
            take.take_ids.add(take_id)
        key = seq if seq is not None else piece.start_sample
        take.add_piece(key, piece, tag)
        await self._acknowledge(piece.take, key)

    def _write_take(self, take):
        if self.takes_dir:
            os.makedirs(self.takes_dir, exist_ok=True)
            with open(os.path.join(self.takes_dir, f"take-{int(take.number)}.wav"), "wb") as f:
                f.write(take.wav())

    async def _acknowledge(self, take, key):
        if not self.config["ack"]:
            return
        delay = float(self.config["ack_delay_ms"]) / 1000.0
        if delay > 0:
            asyncio.get_running_loop().call_later(
                delay, lambda: asyncio.ensure_future(self.send(messages.acknowledge(take, key))))
        else:
            await self.send(messages.acknowledge(take, key))

    # -------------------------------------------------------------- beat

    async def start_beat(self, params):
        """Streams the beat in real time until stopped (or for "seconds")."""
        await self.stop_beat(end=False)
        p = {"encoding": "rsp2", "signal": "clicks", "rate": 48000, "bpm": 120.0,
             "numerator": 4, "denominator": 4, "channels": 2, "from": 0,
             "piece": None, "frames": 1, "start_flag": True, "seconds": None,
             "lead_ms": 0, "path": "ws"} | {k: v for k, v in params.items() if v is not None}
        if p["path"] not in PATHS:
            raise ValueError(f"path must be one of {PATHS}")
        source = beat.BeatSource(p["signal"], float(p["bpm"]), int(p["numerator"]),
                                 int(p["denominator"]), int(p["channels"]))
        self.beat_stream = beat.BeatStream(source, p["encoding"], int(p["rate"]), int(p["from"]),
                                           p["piece"], int(p["frames"]), bool(p["start_flag"]))
        self.beat_params, self.beat_sent, self.beat_error = p, SentBeat(), None
        self.host_playing, self.host_position = True, None
        await self.send(self.track_state())
        self.beat_task = asyncio.ensure_future(self._stream(self.beat_stream, p))
        return p

    async def _stream(self, stream, p):
        loop = asyncio.get_running_loop()
        t0 = loop.time() - float(p["lead_ms"]) / 1000.0
        limit = p["seconds"]
        next_state = 0.25
        try:
            while limit is None or stream.elapsed < float(limit) - 1e-9:
                due, block = await asyncio.to_thread(stream.next)
                # A stall holds the messages due meanwhile, and then sends
                # them as fast as they come, with the positions they always had.
                wait = max(t0 + due, self.stall_until) - loop.time()
                if wait > 0:
                    await asyncio.sleep(wait)
                self.beat_sent.append(block)
                await self.send(block, p["path"])
                if stream.elapsed >= next_state:
                    next_state += float(self.config["state_every"])
                    await self.send(self.track_state())
        except asyncio.CancelledError:
            raise
        except Exception as error:  # a codec failure stops the beat, and says so
            self.beat_error = repr(error)
            self.beat_task, self.host_playing = None, False
            return
        await self._close_beat(stream, end=True)

    async def _close_beat(self, stream, end):
        closing = stream.finish()
        path = (self.beat_params or {}).get("path", "ws")
        if end and closing is not None:
            self.beat_sent.append(closing)
            await self.send(closing, path)
        if end:
            await self.send(messages.beat_ended(), path)
        self.host_playing = False
        self.beat_task = None
        await self.send(self.track_state())

    async def stop_beat(self, end=True):
        task, stream = self.beat_task, self.beat_stream
        if task is None:
            return False
        task.cancel()
        await asyncio.gather(task, return_exceptions=True)
        await self._close_beat(stream, end)
        return True

    def stall(self, seconds):
        """Holds the running beat's messages for that many seconds, then
        catches up: the artist's playback runs dry while the positions carry
        on, which is a cut-out on either path. False when no beat runs."""
        if self.beat_task is None:
            return False
        self.stall_until = asyncio.get_running_loop().time() + seconds
        self.stalls += 1
        self._event("stall", seconds=seconds)
        return True

    def beat_status(self):
        s = self.beat_stream
        return {"running": self.beat_task is not None, "params": self.beat_params,
                "messages": self.beat_sent.count, "position": s.position if s else None,
                "ppq": self.host_ppq(), "error": self.beat_error,
                "freshAsks": self.fresh_asks, "stalls": self.stalls}

    def state(self):
        return {"joined": self.joined, "artist": self.artist_present,
                "welcomes": self.welcomes, "received": len(self.received),
                "sent": dict(self.sent_counts), "config": self.config,
                "beat": self.beat_status(), "takes": sorted(self.takes),
                "events": self.events[-50:]}
