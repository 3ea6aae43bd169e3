"""The studio's voice room: a private murmurd and the producer in it.

    /usr/bin/python3 tools/studio/voice.py [--token T] [--channel NAME]
        [--voice-hz F] [--music-hz F] [--level L] [--silent]

Starts murmurd on 127.0.0.1 (murmur.py) with the channel, then the producer
as two users in it: "producer", talking a tone of --voice-hz, and
"producer.music", playing one of --music-hz (both at --level, until
--silent or POST /voice/talk says otherwise). The producer keeps what it
hears from each user, decoded.

Output: line 1 is the control port alone (for yb::test::ChildServer), line 2
one JSON object: {"url", "ca", "murmurPort", "control", "token"}. Control,
on 127.0.0.1:
    GET  /voice/info                  the same JSON
    GET  /voice/heard?from=NAME       {"samples", "rms", "frequency"} of the
                                      last second the producer heard from NAME
    GET  /voice/users                 {"users": [names the producer sees]}
    POST /voice/talk?voice=0|1&music=0|1
    POST /voice/server/stop           ends murmurd (the room drops)
    POST /voice/server/start          brings it back on the same port
SIGTERM or Ctrl-C stops everything (exit status 0).
"""

import argparse
import json
import os
import signal
import sys
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, urlparse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import mumble_peer  # noqa: E402
from murmur import PrivateMurmur  # noqa: E402

PRODUCER = "producer"
MUSIC = "producer.music"


class VoiceStudio:
    def __init__(self, args):
        self.args = args
        self.murmur = PrivateMurmur(channels=(args.channel,), token=args.token)
        self.peers = {}
        self.talkers = {}
        self.lock = threading.Lock()

    def start(self):
        self.murmur.start()
        self.join_producer()

    def join_producer(self):
        tokens = [self.args.token] if self.args.token else []
        signals = {PRODUCER: mumble_peer.tone(self.args.voice_hz, self.args.level),
                   MUSIC: mumble_peer.tone(self.args.music_hz, self.args.level)}
        with self.lock:
            for name, signal_ in signals.items():
                peer = mumble_peer.MumblePeer("localhost", self.murmur.port, name, self.murmur.ca_file, tokens)
                if not peer.enter(self.args.channel):
                    raise RuntimeError(f"{name} could not enter {self.args.channel}")
                talker = mumble_peer.Talker(peer, signal_)
                if not self.args.silent:
                    talker.on.set()
                talker.start()
                self.peers[name] = peer
                self.talkers[name] = talker

    def leave_producer(self):
        with self.lock:
            for talker in self.talkers.values():
                talker.stopping.set()
            for peer in self.peers.values():
                peer.close()
            self.peers.clear()
            self.talkers.clear()

    def info(self, control_port):
        return {"url": self.murmur.url(self.args.channel), "ca": self.murmur.ca_file,
                "murmurPort": self.murmur.port, "control": f"http://127.0.0.1:{control_port}/voice",
                "token": self.args.token or ""}

    def heard(self, name):
        with self.lock:
            peer = self.peers.get(PRODUCER)
            samples = peer.heard_from(name) if peer else []
        return mumble_peer.analyse(samples) if len(samples) else mumble_peer.analyse([])

    def users(self):
        with self.lock:
            peer = self.peers.get(PRODUCER)
            return peer.user_names() if peer else []

    def talk(self, which, on):
        with self.lock:
            talker = self.talkers.get(which)
            if talker is not None:
                (talker.on.set if on else talker.on.clear)()

    def stop_server(self):
        self.leave_producer()
        self.murmur.stop()

    def start_server(self):
        if not self.murmur.running():
            self.murmur.start()
            self.join_producer()

    def close(self):
        self.leave_producer()
        self.murmur.remove()


def make_handler(studio, port_holder):
    class Handler(BaseHTTPRequestHandler):
        def log_message(self, *args):
            pass

        def reply(self, body, status=200):
            data = json.dumps(body).encode()
            self.send_response(status)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data)

        def do_GET(self):
            url = urlparse(self.path)
            query = parse_qs(url.query)
            if url.path == "/voice/info":
                return self.reply(studio.info(port_holder[0]))
            if url.path == "/voice/heard":
                return self.reply(studio.heard(query.get("from", [""])[0]))
            if url.path == "/voice/users":
                return self.reply({"users": studio.users()})
            self.reply({"error": "not found"}, 404)

        def do_POST(self):
            url = urlparse(self.path)
            query = parse_qs(url.query)
            try:
                if url.path == "/voice/talk":
                    for key, name in (("voice", PRODUCER), ("music", MUSIC)):
                        if key in query:
                            studio.talk(name, query[key][0] == "1")
                    return self.reply({"ok": True})
                if url.path == "/voice/server/stop":
                    studio.stop_server()
                    return self.reply({"ok": True})
                if url.path == "/voice/server/start":
                    studio.start_server()
                    return self.reply({"ok": True})
            except (RuntimeError, OSError) as error:
                return self.reply({"error": str(error)}, 500)
            self.reply({"error": "not found"}, 404)

    return Handler


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--token", default=None)
    parser.add_argument("--channel", default="Booth")
    parser.add_argument("--voice-hz", type=float, default=440.0)
    parser.add_argument("--music-hz", type=float, default=1250.0)
    parser.add_argument("--level", type=float, default=0.25)
    parser.add_argument("--silent", action="store_true")
    args = parser.parse_args()

    studio = VoiceStudio(args)
    port_holder = [0]
    server = ThreadingHTTPServer(("127.0.0.1", 0), make_handler(studio, port_holder))
    port_holder[0] = server.server_address[1]
    stopping = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: stopping.set())
    signal.signal(signal.SIGINT, lambda *_: stopping.set())
    try:
        studio.start()
        print(port_holder[0], flush=True)
        print(json.dumps(studio.info(port_holder[0])), flush=True)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        stopping.wait()
    finally:
        server.shutdown() if stopping.is_set() else None
        studio.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
