"""A stand-in for the relay service: rooms keyed by session code, one
producer and one artist per room.

Each connection's first text message is its join: {"role", "room", "moves",
"who", "name", "ticket" | "token"}. The relay answers {"ok": true, "peer":
bool} or {"error": text}, tells the other end {"peer": true/false} as this
one comes and goes, and passes binary messages to the other end untouched.
Later text messages ("stats", "udp_local", anything else) are logged.

The UDP side: every artist's join opens a UdpRelay of its own (a fresh
ticket each time), offered in the "ok" as "udp", and, when the direct path is
switched on, a "udp_direct" offer right after it. The producer's beat can
then go to the artist as datagrams (`send_udp`).

Test hooks: refuse the next joins, send an error, a move or any text, drop a
connection, change the UDP options for later joins.
"""
import hashlib
import http
import json
import secrets
import time

import websockets

import stats
from messages import CODE_ALPHABET
from udp_relay import UdpRelay

ROLES = ("artist", "producer")
MAX_MESSAGE = 16 * 1024 * 1024


def other(role):
    return "producer" if role == "artist" else "artist"


def valid_code(code):
    return isinstance(code, str) and len(code) == 8 and all(c in CODE_ALPHABET for c in code)


def masked(join):
    """The join as logged: an account token only as its SHA-256 digest, so a
    test can still tell which token came without the log holding it."""
    if not isinstance(join.get("token"), str):
        return join
    digest = hashlib.sha256(join["token"].encode("utf-8")).hexdigest()
    return join | {"token": "sha256:" + digest}


class Room:
    def __init__(self, code):
        self.code = code
        self.members = {}                          # role -> Connection
        self.forwarded = {role: 0 for role in ROLES}  # binary messages passed on, by sender


class Connection:
    def __init__(self, ws, number):
        self.ws, self.number = ws, number
        self.role = None
        self.room = None
        self.join = None


class Relay:
    def __init__(self, clock=time.monotonic):
        self.clock = clock
        self.started = clock()
        self.rooms = {}
        self.tickets = {}        # ticket -> room code, issued by move(), used once
        self.refusals = {}       # role -> [text, times left (-1: until cleared)]
        self.events = []
        self.servers = []
        self.port = 0
        self.alternate_port = 0
        self.connections = 0
        self.down_until = 0.0    # clock time until which handshakes are turned away
        self.udp = {}            # room code -> the UdpRelay of its artist
        self.udp_options = {"enabled": True, "direct": False, "loss": 0.0, "reorder": 0.0, "delay": 0.0,
                            "jitter": 0.0}

    # ------------------------------------------------------------ running

    async def _listen(self, port):
        server = await websockets.serve(self._serve, "127.0.0.1", port, max_size=MAX_MESSAGE,
                                        process_request=self._handshake, close_timeout=2)
        self.servers.append(server)
        return server.sockets[0].getsockname()[1]

    async def start(self, port=0, alternate_port=None):
        """Listens on `port`, and on `alternate_port` too when given: a
        second address of the same relay, where moves send members by
        default, so that a redirection shows in which address is used."""
        self.port = await self._listen(port)
        if alternate_port is not None:
            self.alternate_port = await self._listen(alternate_port)
        return self.port

    async def stop(self):
        for server in self.servers:
            server.close()
            await server.wait_closed()
        self.servers = []
        for code in list(self.udp):
            self._close_udp(code)

    @property
    def url(self):
        return f"ws://127.0.0.1:{self.port}"

    @property
    def alternate_url(self):
        return f"ws://127.0.0.1:{self.alternate_port}" if self.alternate_port else None

    def create_room(self, code):
        if not valid_code(code):
            raise ValueError("a room code is 8 characters of the code alphabet")
        return self.rooms.setdefault(code, Room(code))

    # ---------------------------------------------------------- the wire

    def ok_message(self, conn, room):
        ok = {"ok": True, "peer": other(conn.role) in room.members}
        udp = self.udp.get(room.code) if conn.role == "artist" else None
        if udp is not None:
            ok["udp"] = udp.udp_offer()
        return ok

    # ------------------------------------------------------------ UDP side

    def _open_udp(self, code):
        """A fresh UDP path for the room's artist, replacing the last one."""
        self._close_udp(code)
        o = self.udp_options
        if not o["enabled"]:
            return None
        udp = UdpRelay(direct=bool(o["direct"]), loss=float(o["loss"]), reorder=float(o["reorder"]),
                       delay=float(o["delay"]), jitter=float(o["jitter"]))
        self.udp[code] = udp.start()
        self._log("udp open", room=code, port=udp.port, direct=udp.direct_port)
        return udp

    def set_udp_options(self, changes):
        """Options for later artist joins; the line conditions among them
        (loss, reorder, delay) also change the paths open now."""
        self.udp_options.update(changes)
        conditions = {k: changes[k] for k in ("loss", "reorder", "delay") if k in changes}
        if conditions:
            for udp in self.udp.values():
                udp.set_conditions(**conditions)

    def _close_udp(self, code):
        udp = self.udp.pop(code, None)
        if udp is not None:
            udp.stop()

    def send_udp(self, code, block):
        """Sends one beat message to the room's artist as fragments; false
        when no UDP path is open or the artist has not said hello on it."""
        udp = self.udp.get(code)
        if udp is None or not udp.heard_artist.is_set():
            return False
        udp.send_message(block)
        return True

    def udp_summary(self):
        return {"options": dict(self.udp_options),
                "rooms": {code: udp.stats() | {"heard": udp.heard_artist.is_set(),
                                               "directAlive": udp.direct_alive()}
                          for code, udp in self.udp.items()}}

    def _log(self, event, conn=None, **fields):
        entry = {"i": len(self.events), "t": round(self.clock() - self.started, 4), "event": event}
        if conn is not None:
            entry.update({"connection": conn.number, "role": conn.role,
                          "room": conn.room.code if conn.room else None})
        entry.update(fields)
        self.events.append(entry)

    async def _send_json(self, conn, obj):
        text = json.dumps(obj, separators=(",", ":"))
        self._log("sent", conn, text=text)
        try:
            await conn.ws.send(text)
        except websockets.ConnectionClosed:
            pass

    async def _handshake(self, path, headers):
        """Turns the WebSocket handshake away with 503 while the relay is
        "down", as an unreachable relay looks to a client that retries."""
        if self.clock() < self.down_until:
            self._log("turned away", path=path)
            return http.HTTPStatus.SERVICE_UNAVAILABLE, [], b"relay down\n"
        return None

    async def _serve(self, ws, path=None):
        self.connections += 1
        conn = Connection(ws, self.connections)
        self._log("connect", conn, path=ws.path, port=ws.local_address[1])
        try:
            async for message in ws:
                if isinstance(message, bytes):
                    await self._binary(conn, message)
                elif conn.room is None:
                    if not await self._join(conn, message):
                        break
                else:
                    self._text(conn, message)
        except websockets.ConnectionClosed:
            pass
        finally:
            await self._gone(conn)

    async def _join(self, conn, text):
        try:
            join = json.loads(text)
        except ValueError:
            join = None
        if not isinstance(join, dict):
            self._log("text before join", conn, text=text)
            return True                               # not a join: ignored, as any stray text
        role, code = join.get("role"), join.get("room")
        conn.role = role if role in ROLES else None
        self._log("join", conn, message=masked(join), port=conn.ws.local_address[1])
        reason = self._refusal(role, code, join.get("ticket"))
        if reason is not None:
            self._log("refused", conn, reason=reason)
            await self._send_json(conn, {"error": reason})
            await conn.ws.close()
            return False
        room = self.rooms[code]
        conn.role, conn.room, conn.join = role, room, join
        previous = room.members.get(role)
        room.members[role] = conn
        if previous is not None:
            previous.room = None
            await previous.ws.close()
        udp = self._open_udp(code) if role == "artist" else None
        await self._send_json(conn, self.ok_message(conn, room))
        if udp is not None and udp.direct_offer() is not None:
            await self._send_json(conn, {"udp_direct": udp.direct_offer()})
        peer = room.members.get(other(role))
        if peer is not None:
            await self._send_json(peer, {"peer": True})
        return True

    def _refusal(self, role, code, ticket):
        if role not in ROLES:
            return "unknown role"
        if not valid_code(code) or code not in self.rooms:
            return "no such session"
        if ticket is not None and self.tickets.pop(ticket, None) != code:
            return "invalid ticket"
        hook = self.refusals.get(role)
        if hook is not None and hook[1] != 0:
            if hook[1] > 0:
                hook[1] -= 1
            return hook[0]
        return None

    def _text(self, conn, text):
        try:
            message = json.loads(text)
        except ValueError:
            message = None
        kind = "text"
        if isinstance(message, dict):
            for key in ("stats", "udp_local"):
                if key in message:
                    kind = key
                    break
        fields = {"stats": stats.read_stats(text)} if kind == "stats" else {}
        self._log(kind, conn, text=text, message=message, **fields)

    async def _binary(self, conn, block):
        if conn.room is None:
            self._log("binary before join", conn, size=len(block))
            return
        peer = conn.room.members.get(other(conn.role))
        if peer is None:
            return
        conn.room.forwarded[conn.role] += 1
        try:
            await peer.ws.send(block)
        except websockets.ConnectionClosed:
            pass

    async def _gone(self, conn):
        self._log("close", conn, code=conn.ws.close_code)
        room = conn.room
        if room is None or room.members.get(conn.role) is not conn:
            return
        del room.members[conn.role]
        conn.room = None
        if conn.role == "artist":
            self._close_udp(room.code)
        peer = room.members.get(other(conn.role))
        if peer is not None:
            await self._send_json(peer, {"peer": False})

    # --------------------------------------------------------- test hooks

    def member(self, role, code):
        room = self.rooms.get(code)
        return None if room is None else room.members.get(role)

    async def drop(self, role, code, abort=False):
        """Ends a member's connection: a close handshake, or with `abort`
        the TCP connection cut without one, as a network loss looks."""
        conn = self.member(role, code)
        if conn is None:
            return False
        self._log("drop", conn, abort=abort)
        if abort:
            conn.ws.transport.abort()
        else:
            await conn.ws.close(code=1001)
        return True

    async def send_text(self, role, code, text):
        conn = self.member(role, code)
        if conn is None:
            return False
        self._log("sent", conn, text=text)
        await conn.ws.send(text)
        return True

    async def move(self, role, code, url=None, ticket=None):
        """Redirects a member, here by default, with a ticket it must bring."""
        conn = self.member(role, code)
        if conn is None:
            return None
        ticket = ticket or secrets.token_hex(8)
        self.tickets[ticket] = code
        move = {"move": {"url": url or self.alternate_url or self.url, "ticket": ticket}}
        await self._send_json(conn, move)
        return move

    async def error(self, role, code, text):
        conn = self.member(role, code)
        if conn is None:
            return False
        await self._send_json(conn, {"error": text})
        return True

    def go_down(self, seconds):
        """New connections fail for `seconds` (0: at once up again); the
        connections already made stay."""
        self.down_until = self.clock() + seconds if seconds > 0 else 0.0

    def refuse(self, role, text, times):
        if times == 0:
            self.refusals.pop(role, None)
        else:
            self.refusals[role] = [text, times]

    def rooms_summary(self):
        return {code: {"producer": "producer" in room.members,
                       "artist": "artist" in room.members,
                       "forwarded": dict(room.forwarded)}
                for code, room in self.rooms.items()}
