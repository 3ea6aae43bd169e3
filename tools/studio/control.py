"""The studio's control endpoints, under /studio/ on the service port, for
tests to drive a running studio with plain HTTP calls. README.md lists them.

Every endpoint answers JSON except the binary ones (.wav, .ybm, beat source
samples). A room defaults to the studio's own session code; `code=` picks
another room.
"""
import numpy as np

import beat
import invites
import cloud_store
import messages
import refcodecs
import track_levels
from producer import project_error
from service import HttpError, Response, json_response


# The plain audio files a booth's beat can be made as (kind "audio").
AUDIO_FILES = {
    "wav": refcodecs.wav_float,
    "flac": refcodecs.flac_encode,
    "aiff": lambda audio, rate: refcodecs.sox_file(audio, rate, "aiff"),
    "ogg": lambda audio, rate: refcodecs.sox_file(audio, rate, "ogg"),
    "mp3": lambda audio, rate: refcodecs.sox_file(audio, rate, "mp3"),
}


def flag(value):
    return str(value).lower() in ("1", "true", "yes", "on")


class Control:
    def __init__(self, studio):
        self.studio = studio
        self.routes = {
            ("GET", "/studio/info"): self.info,
            ("POST", "/studio/rooms"): self.create_room,
            ("GET", "/studio/relay/rooms"): self.relay_rooms,
            ("GET", "/studio/relay/log"): self.relay_log,
            ("POST", "/studio/relay/drop"): self.relay_drop,
            ("POST", "/studio/relay/move"): self.relay_move,
            ("POST", "/studio/relay/error"): self.relay_error,
            ("POST", "/studio/relay/refuse"): self.relay_refuse,
            ("POST", "/studio/relay/send"): self.relay_send,
            ("POST", "/studio/relay/down"): self.relay_down,
            ("GET", "/studio/relay/udp"): self.relay_udp,
            ("POST", "/studio/relay/udp"): self.relay_udp_options,
            ("GET", "/studio/producer/state"): self.producer_state,
            ("GET", "/studio/producer/config"): self.producer_config,
            ("POST", "/studio/producer/config"): self.producer_configure,
            ("POST", "/studio/producer/send"): self.producer_send,
            ("POST", "/studio/producer/welcome"): self.producer_welcome,
            ("POST", "/studio/producer/leave"): self.producer_leave,
            ("POST", "/studio/producer/join"): self.producer_join,
            ("GET", "/studio/producer/received"): self.producer_received,
            ("GET", "/studio/producer/received.ybm"): self.producer_received_pack,
            ("POST", "/studio/producer/clear"): self.producer_clear,
            ("GET", "/studio/producer/takes"): self.producer_takes,
            ("POST", "/studio/beat/start"): self.beat_start,
            ("POST", "/studio/beat/stop"): self.beat_stop,
            ("POST", "/studio/beat/stall"): self.beat_stall,
            ("GET", "/studio/beat/status"): self.beat_status,
            ("GET", "/studio/beat/sent.ybm"): self.beat_sent,
            ("GET", "/studio/beat/source"): self.beat_source,
            ("POST", "/studio/booth"): self.booth_register,
            ("DELETE", "/studio/booth"): self.booth_remove,
            ("GET", "/studio/service/log"): self.service_log,
            ("GET", "/studio/account/state"): self.account_state,
            ("POST", "/studio/account/config"): self.account_configure,
            ("POST", "/studio/account/approve"): self.account_approve,
            ("POST", "/studio/account/expire"): self.account_expire,
            ("POST", "/studio/account/token"): self.account_token,
            ("POST", "/studio/account/revoke"): self.account_revoke,
        }
        self.routes.update(studio.service.takes.control_routes())
        self.routes.update(invites.control_routes(studio.service))
        self.routes.update(cloud_store.control_routes(studio))

    async def handle(self, request):
        studio = self.studio
        answer = await studio.service.api(request)
        if answer is not None:
            studio.service.log(request, answer.status)
            return answer
        route = self.routes.get((request.method, request.path))
        if route is not None:
            return await route(request)
        if request.method == "GET" and request.path.startswith("/studio/producer/takes/"):
            return self.producer_take(request.path.rsplit("/", 1)[1])
        if request.method == "GET" and request.path.startswith("/studio/booth/takes/"):
            return self.booth_take(request.path.rsplit("/", 1)[1])
        return json_response({"error": "no such endpoint"}, 404)

    def code(self, request):
        return request.arg("code", self.studio.code)

    # ------------------------------------------------------------ studio

    async def info(self, request):
        return json_response(self.studio.info())

    async def create_room(self, request):
        code = request.arg("code") or self.studio.new_code()
        try:
            self.studio.relay.create_room(code)
        except ValueError as error:
            raise HttpError(400, str(error))
        return json_response({"code": code})

    # ------------------------------------------------------------- relay

    async def relay_rooms(self, request):
        return json_response(self.studio.relay.rooms_summary())

    async def relay_log(self, request):
        events = self.studio.relay.events[request.arg("since", 0, int):]
        event = request.arg("event")
        if event:
            events = [e for e in events if e["event"] == event]
        return json_response({"next": len(self.studio.relay.events), "events": events})

    def _role(self, request):
        role = request.arg("role", "artist")
        if role not in ("artist", "producer"):
            raise HttpError(400, "role is artist or producer")
        return role

    def _found(self, done):
        if not done:
            raise HttpError(409, "nobody with that role is in the room")
        return json_response({"done": True} if done is True else done)

    async def relay_drop(self, request):
        return self._found(await self.studio.relay.drop(self._role(request), self.code(request),
                                                        flag(request.arg("abort", "0"))))

    async def relay_move(self, request):
        return self._found(await self.studio.relay.move(self._role(request), self.code(request),
                                                        request.arg("url"), request.arg("ticket")))

    async def relay_error(self, request):
        return self._found(await self.studio.relay.error(self._role(request), self.code(request),
                                                         request.arg("text", "session closed")))

    async def relay_refuse(self, request):
        self.studio.relay.refuse(self._role(request), request.arg("text", "session closed"),
                                 request.arg("times", -1, int))
        return json_response({"done": True})

    async def relay_down(self, request):
        self.studio.relay.go_down(request.arg("seconds", 3600.0, float))
        return json_response({"done": True})

    async def relay_udp(self, request):
        return json_response(self.studio.relay.udp_summary())

    async def relay_udp_options(self, request):
        """Options for the UDP paths of later artist joins: enabled, direct,
        loss (share of beat datagrams dropped), reorder (share held back),
        delay (seconds every datagram to the artist is held, 0 to 2), jitter
        (seconds each one's wait varies either way, at most the delay). Loss,
        reorder and delay also change the paths already open."""
        a, changes = request.arg, {}
        for key in ("enabled", "direct"):
            if key in request.query:
                changes[key] = flag(a(key))
        for key in ("loss", "reorder"):
            if key in request.query:
                value = a(key, 0.0, float)
                if not 0.0 <= value <= 1.0:
                    raise HttpError(400, f"{key} is a share from 0 to 1")
                changes[key] = value
        if "delay" in request.query:
            value = a("delay", 0.0, float)
            if not 0.0 <= value <= 2.0:
                raise HttpError(400, "delay is 0 to 2 seconds")
            changes["delay"] = value
        if "jitter" in request.query:
            value = a("jitter", 0.0, float)
            if not 0.0 <= value <= 2.0:
                raise HttpError(400, "jitter is 0 to 2 seconds")
            changes["jitter"] = value
        self.studio.relay.set_udp_options(changes)
        return json_response(self.studio.relay.udp_summary())

    async def relay_send(self, request):
        text = request.body.decode("utf-8", errors="replace")
        return self._found(await self.studio.relay.send_text(self._role(request),
                                                             self.code(request), text))

    # ---------------------------------------------------------- producer

    async def producer_state(self, request):
        return json_response(self.studio.producer.state())

    async def producer_config(self, request):
        return json_response(self.studio.producer.config)

    async def producer_configure(self, request):
        changes = request.json()
        if changes is None:
            raise HttpError(400, "a JSON object of settings wanted")
        unknown = set(changes) - set(self.studio.producer.config)
        if unknown:
            raise HttpError(400, f"unknown settings: {sorted(unknown)}")
        problem = project_error(changes.get("project"))
        if problem is not None:
            raise HttpError(400, problem)
        problem = track_levels.pattern_error(changes.get("tracks"))
        if problem is not None:
            raise HttpError(400, problem)
        every = changes.get("state_every", 0.25)
        if isinstance(every, bool) or not isinstance(every, (int, float)) or not 0.01 <= every <= 10:
            raise HttpError(400, "state_every is seconds, from 0.01 to 10")
        if not isinstance(changes.get("beat_on_welcome", {}), (dict, type(None))):
            raise HttpError(400, "beat_on_welcome is an object of beat parameters, or null")
        self.studio.producer.config.update(changes)
        return json_response(self.studio.producer.config)

    async def producer_send(self, request):
        block = request.body if "msg" not in request.query else self._message(request)
        path = request.arg("path", "ws")
        if path not in ("ws", "udp"):
            raise HttpError(400, "path is ws or udp")
        sent = await self.studio.producer.send(block, path)
        return json_response({"sent": sent, "size": len(block)}, 200 if sent else 409)

    def _message(self, request):
        a = request.arg
        makers = {
            "rswk": lambda: messages.welcome(),
            "rsai": lambda: messages.peer_name(a("name", "Studio Producer")),
            "rsbe": lambda: messages.beat_ended(),
            "rsft": lambda: messages.takes_flac(),
            "rsnt": lambda: messages.takes_numbered(),
            "rsrc": lambda: messages.record(flag(a("record", "1"))),
            "rsps": lambda: messages.transport_allowed(flag(a("allowed", "1"))),
            "rsak": lambda: messages.acknowledge(a("take", 1, int), a("key", 0, int)),
            "rssg": lambda: messages.project(a("id", "0123abcd"), a("song", "Song")),
            "rslp": lambda: messages.loop(a("start", 0.0, float), a("length", 16.0, float)),
            "rsvi": lambda: messages.voice_invite(a("url", "ws://127.0.0.1:1"), a("token", "token")),
            "rstk": lambda: self.studio.producer.track_state(),
        }
        maker = makers.get(request.query["msg"].lower())
        if maker is None:
            raise HttpError(400, f"msg is one of {sorted(makers)}")
        return maker()

    async def producer_welcome(self, request):
        await self.studio.producer.welcome()
        return json_response({"done": True})

    async def producer_leave(self, request):
        await self.studio.producer.leave()
        return json_response({"done": True})

    async def producer_join(self, request):
        producer = self.studio.producer
        if producer.joined:
            return json_response({"joined": True})
        return json_response({"joined": await producer.join()})

    def _received(self, request):
        return self.studio.producer.received_since(request.arg("since", 0, int), request.arg("tag"))

    async def producer_received(self, request):
        return json_response({"next": len(self.studio.producer.received),
                              "messages": [entry for entry, _ in self._received(request)]})

    async def producer_received_pack(self, request):
        return Response(200, messages.pack([block for _, block in self._received(request)]),
                        "application/octet-stream")

    async def producer_clear(self, request):
        self.studio.producer.received.clear()
        self.studio.producer.takes.clear()
        return json_response({"done": True})

    async def producer_takes(self, request):
        takes = self.studio.producer.takes
        return json_response({"takes": [takes[n].summary() for n in sorted(takes)]})

    def producer_take(self, name):
        wav = name.endswith(".wav")
        try:
            number = int(name[:-4] if wav else name)
        except ValueError:
            raise HttpError(404, "no such take")
        take = self.studio.producer.takes.get(number)
        if take is None:
            raise HttpError(404, "no such take")
        return Response(200, take.wav(), "audio/wav") if wav else json_response(take.summary())

    # -------------------------------------------------------------- beat

    def _beat_params(self, request):
        a = request.arg
        params = {"encoding": a("encoding"), "signal": a("signal"), "rate": a("rate", None, int),
                  "bpm": a("bpm", None, float), "numerator": a("numerator", None, int),
                  "denominator": a("denominator", None, int), "channels": a("channels", None, int),
                  "from": a("from", None, int), "piece": a("piece", None, int),
                  "frames": a("frames", None, int), "seconds": a("seconds", None, float),
                  "lead_ms": a("lead_ms", None, float), "path": a("path")}
        if "start_flag" in request.query:
            params["start_flag"] = flag(a("start_flag"))
        return params

    async def beat_start(self, request):
        try:
            params = await self.studio.producer.start_beat(self._beat_params(request))
        except ValueError as error:
            raise HttpError(400, str(error))
        return json_response({"started": True, "params": params})

    async def beat_stop(self, request):
        stopped = await self.studio.producer.stop_beat(end=flag(request.arg("end", "1")))
        return json_response({"stopped": stopped})

    async def beat_stall(self, request):
        seconds = request.arg("seconds", 1.0, float)
        if not 0.0 < seconds <= 30.0:
            raise HttpError(400, "seconds is more than 0 and at most 30")
        if not self.studio.producer.stall(seconds):
            raise HttpError(409, "no beat runs")
        return json_response({"done": True})

    async def beat_status(self, request):
        return json_response(self.studio.producer.beat_status())

    async def beat_sent(self, request):
        tag = request.arg("tag")
        blocks = [b for b in self.studio.producer.beat_sent if tag is None or messages.tag_of(b) == tag]
        return Response(200, messages.pack(blocks), "application/octet-stream")

    def _source(self, request):
        a = request.arg
        try:
            return beat.BeatSource(a("signal", "clicks"), a("bpm", 120.0, float),
                                   a("numerator", 4, int), a("denominator", 4, int),
                                   a("channels", 2, int))
        except ValueError as error:
            raise HttpError(400, str(error))

    async def beat_source(self, request):
        """The beat's samples: float32 little-endian, channel after channel
        (as in an RSP2 body), or a float WAV file with wav=1."""
        source = self._source(request)
        rate = request.arg("rate", 48000, int)
        count = request.arg("count", rate, int)
        if not 0 <= count <= 48000 * 600:
            raise HttpError(400, "count out of range")
        audio = source.audio(request.arg("start", 0, int), count, rate)
        if flag(request.arg("wav", "0")):
            return Response(200, refcodecs.wav_float(audio, rate), "audio/wav")
        return Response(200, np.ascontiguousarray(audio, "<f4").tobytes(), "application/octet-stream")

    # ------------------------------------------------------------- booth

    async def booth_register(self, request):
        """A cloud session under `code`: the body is the beat file, or with
        beat=clicks|sweep the studio makes one (encoding=wav, flac, aiff, ogg
        or mp3 gives kind "audio", rsp2/rspf/rspo a packed beat, which
        jump_after=&jump_to= makes jump). file_delay= holds the download
        back that many seconds."""
        a = request.arg
        code = request.arg("code")
        if not code:
            raise HttpError(400, "code wanted")
        answer = {"producer": a("producer", "Studio Producer"), "project": a("project", ""),
                  "song": a("song", ""), "name": a("name", "Studio beat"),
                  "bpm": a("bpm", 120.0, float), "numerator": a("numerator", 4, int),
                  "denominator": a("denominator", 4, int)}
        data, kind = request.body, a("kind", "audio")
        if a("beat"):
            data, kind = self._made_beat(request, answer)
        answer["kind"] = kind
        delay = a("file_delay", 0.0, float)
        if not 0.0 <= delay <= 120.0:
            raise HttpError(400, "file_delay is 0 to 120 seconds")
        made = self.studio.service.register_booth(code, data, answer, a("status", 200, int),
                                                  a("file_status", 200, int),
                                                  flag(a("full", "0")), delay)
        return json_response(made)

    def _made_beat(self, request, answer):
        a = request.arg
        source = beat.BeatSource(a("beat"), answer["bpm"], answer["numerator"],
                                 answer["denominator"], a("channels", 2, int))
        encoding, rate, seconds = a("encoding", "wav"), a("rate", 48000, int), a("seconds", 10.0, float)
        try:
            if encoding in AUDIO_FILES:
                audio = source.audio(0, int(round(seconds * rate)), rate)
                return AUDIO_FILES[encoding](audio, rate), "audio"
            return messages.pack(beat.whole_beat(source, encoding, rate, seconds, a("piece", None, int),
                                                 a("jump_after", None, float), a("jump_to", 0, int))), "messages"
        except ValueError as error:
            raise HttpError(400, str(error))

    async def booth_remove(self, request):
        return json_response({"removed": self.studio.service.remove_booth(request.arg("code", ""))})

    def booth_take(self, upload_id):
        data = self.studio.service.takes.bytes_of(upload_id)
        if data is None:
            raise HttpError(404, "no such upload")
        return Response(200, data, "application/octet-stream")

    async def service_log(self, request):
        requests = self.studio.service.requests[request.arg("since", 0, int):]
        return json_response({"next": len(self.studio.service.requests), "requests": requests})

    # ----------------------------------------------------------- account

    async def account_state(self, request):
        return json_response(self.studio.service.accounts.state())

    async def account_configure(self, request):
        changes = request.json()
        if changes is None:
            raise HttpError(400, "a JSON object of settings wanted")
        return json_response(self.studio.service.accounts.configure(changes))

    def _account(self, request):
        a, account = request.arg, {}
        if "email" in request.query:
            account["email"] = a("email")
        for key in ("quota_bytes", "used_bytes"):
            if key in request.query:
                account[key] = a(key, 0, int)
        if "token" in request.query:
            account["token"] = a("token")
        return account

    async def account_approve(self, request):
        device = self.studio.service.accounts.approve(request.arg("user_code"), **self._account(request))
        if device is None:
            raise HttpError(409, "no sign-in is waiting")
        return json_response({"user_code": device["user_code"], "token": device["token"]})

    async def account_expire(self, request):
        device = self.studio.service.accounts.expire(request.arg("user_code"))
        if device is None:
            raise HttpError(409, "no sign-in is waiting")
        return json_response({"user_code": device["user_code"]})

    async def account_token(self, request):
        return json_response({"token": self.studio.service.accounts.make_token(**self._account(request))})

    async def account_revoke(self, request):
        return json_response({"revoked": self.studio.service.accounts.revoke(request.arg("token"))})
