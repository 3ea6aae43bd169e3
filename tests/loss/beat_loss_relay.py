#!/usr/bin/python3
"""The producer's end of the beat loss test: the studio's UdpRelay sending a
numbered run of beat messages to the first artist that says hello.

Prints "PORT TICKET_HEX" on its first line (then, with --direct, the direct
path's port and token). With --lead-in N the beat begins with messages
numbered -N to -1, so that the artist already follows the stream when
message 0 goes out and a loss of it shows as a hole. After the run it keeps
answering asks (and, with --trailer, sending further messages numbered from
MESSAGES on) until its standard input closes (or the linger runs out), then
prints the relay's counters as one JSON line.
"""
import argparse
import json
import os
import struct
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "studio"))

import udp_relay  # noqa: E402


def message(number):
    # Python's % is never negative, so lead-in numbers get sizes in range too.
    size = 300 + (number * 997) % 4000
    body = bytes(((number * 131 + i * 7) & 0xff) for i in range(4, size))
    return struct.pack("<i", number) + body


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bind", default="127.0.0.1")
    parser.add_argument("--messages", type=int, default=200)
    parser.add_argument("--interval-ms", type=float, default=5.0)
    parser.add_argument("--loss", type=float, default=0.0)
    parser.add_argument("--reorder", type=float, default=0.0)
    parser.add_argument("--linger", type=float, default=60.0)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--direct", action="store_true", help="offer a direct path on 127.0.0.1")
    parser.add_argument("--trailer", action="store_true",
                        help="keep the beat going after the run, so that a loss at its very end shows as a hole")
    parser.add_argument("--lead-in", type=int, default=0,
                        help="messages numbered -N to -1 before the run, so that a loss at its very start shows "
                             "as a hole")
    parser.add_argument("--drop-first", action="store_true",
                        help="lose the first datagram of the counted run (its resends still go)")
    options = parser.parse_args()

    relay = udp_relay.UdpRelay(host=options.bind, loss=options.loss, reorder=options.reorder,
                               seed=options.seed, direct=options.direct).start()
    offer = relay.direct_offer()
    direct = " %d %s" % (offer["to"][0][1], offer["key"]) if offer else ""
    print("%d %s%s" % (relay.port, relay.ticket.hex(), direct), flush=True)

    if not relay.heard_artist.wait(60):
        print(json.dumps({"error": "no hello from the artist"}), flush=True)
        return 1

    if offer:  # the beat starts once the artist has found the direct path
        deadline = time.monotonic() + 10
        while not relay.direct_alive() and time.monotonic() < deadline:
            time.sleep(0.01)

    for number in range(-options.lead_in, 0):
        relay.send_message(message(number))
        time.sleep(options.interval_ms / 1000.0)

    if options.drop_first:
        relay.drop_next(1)

    for number in range(options.messages):
        relay.send_message(message(number))
        time.sleep(options.interval_ms / 1000.0)

    done = threading.Event()
    threading.Thread(target=lambda: (sys.stdin.read(), done.set()), daemon=True).start()
    number = options.messages
    deadline = time.monotonic() + options.linger
    while not done.wait(0.02 if options.trailer else deadline - time.monotonic()) and time.monotonic() < deadline:
        relay.send_message(message(number))
        number += 1
    print(json.dumps(relay.stats()), flush=True)
    relay.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
