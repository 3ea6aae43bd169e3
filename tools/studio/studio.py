#!/usr/bin/python3
"""The test studio: a relay, the service's API and a producer on 127.0.0.1.

    /usr/bin/python3 tools/studio/studio.py [--relay-port N] [--service-port N]
                                            [--code CODE] [--takes-dir DIR]
                                            [--beat rsp2|rspf|rspo]

Prints, before anything else:
    line 1: the service port (an integer, for helpers that read a port)
    line 2: one JSON object: {"code", "relay", "api", "control", ...}
then a blank line and a human-readable summary. Runs until Ctrl-C or SIGTERM.
"""
import argparse
import asyncio
import json
import os
import secrets
import signal
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from control import Control          # noqa: E402
from messages import CODE_ALPHABET   # noqa: E402
from producer import Producer        # noqa: E402
from relay import Relay              # noqa: E402
from service import HttpServer, Service  # noqa: E402


class Studio:
    def __init__(self, code=None, takes_dir=None, beat=None):
        self.code = code or self.new_code()
        self.takes_dir = takes_dir
        self.beat = beat
        self.relay = Relay()
        self.service = Service()
        self.http = HttpServer(Control(self).handle)
        self.producer = None

    @staticmethod
    def new_code():
        return "".join(secrets.choice(CODE_ALPHABET) for _ in range(8))

    async def start(self, relay_port=0, service_port=0, with_producer=True, alternate_port=0):
        await self.relay.start(relay_port, alternate_port)
        await self.http.start(service_port)
        self.service.base = self.api_url
        self.relay.create_room(self.code)
        self.producer = Producer(self.relay.url, self.code)
        self.producer.takes_dir = self.takes_dir
        if self.beat is not None:
            self.producer.config["beat_on_welcome"] = {"encoding": self.beat, "signal": "clicks"}
        self.producer.udp_send = lambda block: self.relay.send_udp(self.code, block)
        if with_producer and not await self.producer.join():
            raise RuntimeError("the producer could not join its room")

    async def stop(self):
        if self.producer is not None:
            await self.producer.stop()
        await self.http.stop()
        await self.relay.stop()
        self.service.cloud.close()

    @property
    def api_url(self):
        return f"http://127.0.0.1:{self.http.port}"

    def info(self):
        return {"code": self.code, "relay": self.relay.url, "relayAlternate": self.relay.alternate_url,
                "api": self.api_url,
                "control": self.api_url + "/studio", "relayPort": self.relay.port,
                "servicePort": self.http.port, "pid": os.getpid()}


async def main(args):
    stopping = asyncio.Event()
    loop = asyncio.get_running_loop()
    for sig in (signal.SIGINT, signal.SIGTERM):
        loop.add_signal_handler(sig, stopping.set)
    studio = Studio(args.code, args.takes_dir, args.beat)
    try:
        await studio.start(args.relay_port, args.service_port, not args.no_producer, args.alternate_port)
    except (OSError, RuntimeError) as error:
        print(f"studio: {error}", file=sys.stderr)
        await studio.stop()
        return 2
    info = studio.info()
    print(info["servicePort"])
    print(json.dumps(info))
    print()
    print(f"Session code  {info['code'][:4]}-{info['code'][4:]}")
    print(f"Relay         {info['relay']}")
    print(f"Service       {info['api']}")
    print(f"Control       {info['control']}/info")
    print("Ctrl-C stops the studio.")
    sys.stdout.flush()
    await stopping.wait()
    await studio.stop()
    return 0


def arguments(argv=None):
    parser = argparse.ArgumentParser(description="Relay, service and producer stand-ins on 127.0.0.1.")
    parser.add_argument("--relay-port", type=int, default=0, help="0 picks a free port")
    parser.add_argument("--service-port", type=int, default=0, help="0 picks a free port")
    parser.add_argument("--alternate-port", type=int, default=0,
                        help="the relay's second address, where moves point (0 picks a free port)")
    parser.add_argument("--code", help="the session code (8 characters of %s)" % CODE_ALPHABET)
    parser.add_argument("--takes-dir", help="also write every finished take here as take-N.wav")
    parser.add_argument("--beat", choices=("rsp2", "rspf", "rspo"),
                        help="the producer streams its clicks in this encoding from the artist's welcome on")
    parser.add_argument("--no-producer", action="store_true",
                        help="start without the producer in the room (POST /studio/producer/join adds it)")
    args = parser.parse_args(argv)
    if args.code is not None:
        cleaned = "".join(c for c in args.code.upper() if c in CODE_ALPHABET)
        if len(cleaned) != 8:
            parser.error("a session code is 8 characters of " + CODE_ALPHABET)
        args.code = cleaned
    return args


if __name__ == "__main__":
    sys.exit(asyncio.run(main(arguments())))
