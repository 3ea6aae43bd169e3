#!/usr/bin/python3
"""Beat loss across a real network path.

The artist's receiver (beat_loss_receiver) runs in one network namespace and
the studio's UDP relay in another, joined by a veth pair; nftables in the
artist's namespace drops a share of the UDP datagrams both ways. Where
namespaces cannot be made (not root, no iproute2 or nftables), the relay's own
loss mode on 127.0.0.1 stands in, and the output says so.

    beat_loss_test.py five|heavy|reorder|direct|first RECEIVER
"""
import json
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
RELAY = os.path.join(HERE, "beat_loss_relay.py")

SCENARIOS = {
    # share dropped each way, relay reorder share, messages
    "five": {"drop": 0.05, "reorder": 0.0, "messages": 300},
    "heavy": {"drop": 0.90, "reorder": 0.0, "messages": 150},
    "reorder": {"drop": 0.0, "reorder": 0.3, "messages": 300},
    # over the studio's direct path, which lives on loopback only: the relay drops
    "direct": {"drop": 0.05, "reorder": 0.0, "messages": 300},
    # no share dropped; the relay loses the counted run's very first datagram
    "first": {"drop": 0.0, "reorder": 0.0, "messages": 300},
}


def run(*command, check=True):
    return subprocess.run(command, check=check, capture_output=True, text=True)


class Namespaces:
    """Two namespaces joined by a veth pair, the artist's with a loss filter."""

    def __init__(self, tag, subnet, drop):
        self.artist = "yb-%s-a" % tag
        self.relay = "yb-%s-r" % tag
        self.artist_address = "10.77.%d.1" % subnet
        self.relay_address = "10.77.%d.2" % subnet
        self.drop = drop

    def make(self):
        """Builds both ends; on failure removes what was made and returns why."""
        try:
            self._make()
            return None
        except (OSError, subprocess.CalledProcessError) as error:
            self.remove()
            return (getattr(error, "stderr", "") or str(error)).strip()

    def _make(self):
        a, r = self.artist, self.relay
        run("ip", "netns", "add", a)
        run("ip", "netns", "add", r)
        run("ip", "link", "add", "veth0", "netns", a, "type", "veth", "peer", "name", "veth0", "netns", r)
        for ns, address in ((a, self.artist_address), (r, self.relay_address)):
            run("ip", "-n", ns, "addr", "add", address + "/24", "dev", "veth0")
            run("ip", "-n", ns, "link", "set", "veth0", "up")
            run("ip", "-n", ns, "link", "set", "lo", "up")
        if self.drop > 0:
            share = int(round(self.drop * 1000))
            rules = (
                "table inet ybloss {\n"
                "  chain in { type filter hook input priority 0; meta l4proto udp numgen random mod 1000 < %d drop; }\n"
                "  chain out { type filter hook output priority 0; meta l4proto udp numgen random mod 1000 < %d drop; }\n"
                "}\n" % (share, share))
            subprocess.run(["ip", "netns", "exec", a, "nft", "-f", "-"], input=rules, text=True,
                           check=True, capture_output=True)

    def remove(self):
        for ns in (self.artist, self.relay):
            try:
                run("ip", "netns", "del", ns, check=False)
            except OSError:
                pass

    def in_artist(self, command):
        return ["ip", "netns", "exec", self.artist] + command

    def in_relay(self, command):
        return ["ip", "netns", "exec", self.relay] + command


def exchange(receiver_command, relay_command, messages):
    relay = subprocess.Popen(relay_command, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    try:
        port, ticket, *direct = relay.stdout.readline().split()
        result = subprocess.run(receiver_command(port, ticket) + [str(messages)] + direct,
                                capture_output=True, text=True, timeout=150)
        relay.stdin.close()
        relay_stats = json.loads(relay.stdout.readline())
        relay.wait(10)
    finally:
        if relay.poll() is None:
            relay.kill()
    print("receiver:", result.stdout.strip())
    print("relay:   ", json.dumps(relay_stats))
    return json.loads(result.stdout), relay_stats


def check(scenario, seen, relay, messages):
    failures = []

    def expect(condition, what):
        if not condition:
            failures.append(what)

    expect(seen["corrupt"] == 0, "no message arrives damaged")
    expect(seen["outOfOrder"] == 0, "messages arrive in order")

    if scenario in ("five", "direct", "first"):
        expect(seen["distinct"] == messages, "every message arrives")
        expect(seen["udpGaps"] == 0 and seen["restarts"] == 0, "nothing is given up")
        expect(seen["udpLost"] > 0 and seen["udpAskedAgain"] > 0, "losses were found and asked for again")
        expect(relay["resent"] > 0, "the relay resent what was asked for")
        if scenario == "direct":
            expect(relay["direct"] >= relay["sent"] + relay["resent"] - 20,
                   "the beat and the resends went over the direct path")
    elif scenario == "heavy":
        expect(seen["udpGaps"] > 0, "holes were given up and counted")
        expect(0 < seen["restarts"] <= seen["udpGaps"], "a fresh beat was asked for")
        expect(seen["distinct"] < messages, "some messages are lost for good")
    else:
        expect(seen["distinct"] == messages, "every message arrives")
        expect(seen["udpGaps"] == 0, "nothing is given up")
        expect(seen["udpDuplicates"] <= relay["resent"],
               "only resends that crossed a late original count as duplicates")
    return failures


def main():
    scenario, receiver = sys.argv[1], sys.argv[2]
    setup = SCENARIOS[scenario]
    messages = setup["messages"]
    tag = "%s%d" % (scenario[:2], os.getpid() % 100000)
    subnet = 10 + list(SCENARIOS).index(scenario)
    relay_options = ["--messages", str(messages), "--reorder", str(setup["reorder"])]
    if scenario != "heavy":
        # A receiver follows a stream from the first fragment it hears, and
        # cannot ask for a message it never knew was sent: the lead-in and the
        # trailer bracket the counted run, so a loss at either end is a hole.
        relay_options += ["--lead-in", "4", "--trailer"]
    if scenario == "first":
        relay_options.append("--drop-first")

    if scenario == "direct":
        one_way = 1 - (1 - setup["drop"]) ** 2
        print("direct path on 127.0.0.1 (the studio offers it on loopback only); udp_relay.py drops %.1f %% "
              "of its beat datagrams" % (one_way * 100))
        seen, relay = exchange(
            lambda port, ticket: [receiver, "127.0.0.1", port, ticket],
            ["/usr/bin/python3", RELAY, "--direct", "--loss", str(one_way)] + relay_options,
            messages)
        return report(check(scenario, seen, relay, messages))

    net = Namespaces(tag, subnet, setup["drop"])
    reason = net.make()

    if reason is None:
        try:
            print("network namespaces %s and %s over a veth pair; nftables drops %.0f %% of UDP each way"
                  % (net.artist, net.relay, setup["drop"] * 100))
            seen, relay = exchange(
                lambda port, ticket: net.in_artist([receiver, net.relay_address, port, ticket]),
                net.in_relay(["/usr/bin/python3", RELAY, "--bind", net.relay_address] + relay_options),
                messages)
        finally:
            net.remove()
    else:
        # Without namespaces the relay drops the share itself, on its side only;
        # one way at (1 - (1 - p)^2) loses what two ways at p would.
        one_way = 1 - (1 - setup["drop"]) ** 2
        print("network namespaces unavailable (%s): loss injected by udp_relay.py on 127.0.0.1 instead, "
              "dropping %.1f %% of its beat datagrams" % (reason, one_way * 100))
        seen, relay = exchange(
            lambda port, ticket: [receiver, "127.0.0.1", port, ticket],
            ["/usr/bin/python3", RELAY, "--loss", str(one_way)] + relay_options,
            messages)

    return report(check(scenario, seen, relay, messages))


def report(failures):
    for failure in failures:
        print("FAILED:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
