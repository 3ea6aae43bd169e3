#!/usr/bin/python3
"""The whole program's costs: the built app, started as a person starts it,
against the test studio, on a private JACK server with its dummy backend, under
the display in $DISPLAY. Prints each figure beside its goal.

    session.py APP [--long] [--against BASELINE_APP]

Figures: time from start to the window shown; CPU of the app's threads (share
of one core) idle on the join screen, idle in a session, with the beat
playing, and while recording (the song question of a new session answered
first, with Return, as the artist answers it); resident memory after one minute (and after ten
with --long), and how much of it is the JACK server's shared memory. With
--against, another build is measured first in the same run and each figure
is printed beside its baseline."""

import argparse
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
STUDIO = os.path.join(ROOT, "tools", "studio", "studio.py")
CODE = "ABCD2345"
TICKS = os.sysconf("SC_CLK_TCK")


class Studio:
    def __init__(self, relay_port, service_port, extra=()):
        self.process = subprocess.Popen(
            ["/usr/bin/python3", STUDIO, "--relay-port", str(relay_port), "--service-port", str(service_port),
             "--code", CODE, *extra], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.process.stdout.readline()
        self.info = json.loads(self.process.stdout.readline())
        self.base = self.info["api"]

    def call(self, method, path):
        request = urllib.request.Request(self.base + path, method=method, data=b"" if method == "POST" else None)
        with urllib.request.urlopen(request, timeout=10) as answer:
            return json.loads(answer.read() or b"null")

    def stop(self):
        self.process.send_signal(signal.SIGINT)
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()


class Jack:
    """A JACK server of its own name, so that it meets no other one."""

    def __init__(self):
        self.name = "yb-session-bench-%d" % os.getpid()
        self.process = subprocess.Popen(
            ["jackd", "--no-realtime", "-n", self.name, "-t", "5000", "-d", "dummy", "-r", "48000", "-p", "256",
             "-C", "2", "-P", "2"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(1.5)

    def environment(self):
        return {"JACK_DEFAULT_SERVER": self.name, "JACK_NO_START_SERVER": "1"}

    def stop(self):
        self.process.terminate()
        try:
            self.process.wait(5)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


class App:
    def __init__(self, path, home, environment, code=None):
        settings = os.path.join(home, ".config", "Yarrowby", "Yarrowby Artist.settings")
        os.makedirs(os.path.dirname(settings), mode=0o700, exist_ok=True)
        values = '  <VALUE name="artistName" val="Bench"/>\n'
        if code:
            values += '  <VALUE name="sessionCode" val="%s"/>\n' % code
        with open(settings, "w") as f:
            f.write('<?xml version="1.0" encoding="UTF-8"?>\n<PROPERTIES>\n%s</PROPERTIES>\n' % values)
        env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"), **environment)
        self.home = home
        self.started = time.monotonic()
        self.process = subprocess.Popen([path], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.pid = self.process.pid

    def window_shown_after(self, timeout=20.0):
        while time.monotonic() - self.started < timeout:
            found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(self.pid)],
                                   stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True).stdout.split()
            if found:
                return time.monotonic() - self.started
            time.sleep(0.01)
        return None

    def answer_song_question(self, tries=4):
        """Presses Return in the window, which saves the new song under its
        placeholder name; true once the song's file is on disk. Tries again
        while the sheet may not have taken the keyboard yet."""
        takes = os.path.join(self.home, "Music", "Yarrowby", "My Takes")
        saved = lambda: any(os.path.exists(os.path.join(takes, song, ".song"))
                            for song in (os.listdir(takes) if os.path.isdir(takes) else []))
        for _ in range(tries):
            found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(self.pid)],
                                   stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True).stdout.split()
            if found:
                subprocess.run(["xdotool", "windowfocus", "--sync", found[0]], stderr=subprocess.DEVNULL)
                subprocess.run(["xdotool", "key", "--window", found[0], "Return"], stderr=subprocess.DEVNULL)
            if wait_for(saved, 3.0):
                return True
        return False

    def thread_ticks(self):
        ticks = {}
        task = "/proc/%d/task" % self.pid
        for tid in os.listdir(task):
            try:
                with open(os.path.join(task, tid, "stat")) as f:
                    stat = f.read()
            except OSError:
                continue
            name = "message thread" if tid == str(self.pid) else stat[stat.index("(") + 1:stat.rindex(")")]
            fields = stat[stat.rindex(")") + 2:].split()
            ticks[(tid, name)] = int(fields[11]) + int(fields[12])
        return ticks

    def cpu(self, seconds):
        """Share of one core, in percent, over the next seconds: all threads, and the busiest."""
        before, t0 = self.thread_ticks(), time.monotonic()
        time.sleep(seconds)
        after, t1 = self.thread_ticks(), time.monotonic()
        used = {key: after[key] - before.get(key, 0) for key in after}
        share = lambda t: 100.0 * t / TICKS / (t1 - t0)
        busiest = sorted(((share(t), name) for (tid, name), t in used.items() if t > 0), reverse=True)[:5]
        return share(sum(used.values())), busiest

    def rss_mb(self):
        with open("/proc/%d/status" % self.pid) as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1]) / 1024.0
        return 0.0

    def alive(self):
        return self.process.poll() is None

    def stop(self):
        self.process.terminate()
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()


def wait_for(condition, timeout):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        if condition():
            return True
        time.sleep(0.1)
    return False


def line(what, value, unit, goal):
    print("  %-44s %10s %-4s goal %s" % (what, value, unit, goal))


def cpu_line(what, app, seconds, goal, figures):
    total, busiest = app.cpu(seconds)
    figures[what] = total
    line(what, "%.2f" % total, "%", goal)
    print("      busiest threads: " + ", ".join("%s %.2f %%" % (name, share) for share, name in busiest))


def shared_jack_mb(pid):
    """Resident memory in the JACK server's shared segments, which the server maps too."""
    total, inside = 0, False
    with open("/proc/%d/smaps" % pid) as f:
        for text in f:
            fields = text.split()
            if fields and "-" in fields[0] and len(fields) >= 5:
                inside = len(fields) >= 6 and os.path.basename(fields[5]).startswith("jack")
            elif inside and fields and fields[0] == "Rss:":
                total += int(fields[1])
    return total / 1024.0


def measure(app_path, studio, jack, work, args):
    """One run of every figure for one build of the app; the figures by name."""
    figures = {}
    # The join screen: no saved code, so the app waits there.
    app = App(app_path, os.path.join(work, "join"), jack.environment())
    shown = app.window_shown_after()
    line("start to window shown", "%.3f" % shown if shown else "never", "s", "<= 1 s")
    time.sleep(3.0)
    cpu_line("CPU idle on the join screen", app, args.seconds, "<= 1 % of one core", figures)
    app.stop()

    # A session: the saved code joins the studio's room at start.
    app = App(app_path, os.path.join(work, "session"), jack.environment(), CODE)
    app.window_shown_after()
    joined = wait_for(lambda: studio.call("GET", "/studio/producer/state")["artist"], 20)
    if not joined:
        print("  the app did not join the studio's session", file=sys.stderr)
        app.stop()
        return None
    time.sleep(3.0)
    if not app.answer_song_question():
        print("  the song question was not answered: it stays over the session", file=sys.stderr)
    time.sleep(1.0)
    cpu_line("CPU idle in a session", app, args.seconds, "<= 1 % of one core", figures)

    studio.call("POST", "/studio/beat/start?encoding=rspo&signal=clicks&bpm=120")
    time.sleep(3.0)
    cpu_line("CPU with the beat playing", app, args.seconds, "<= 3 % of one core", figures)

    studio.call("POST", "/studio/producer/send?msg=rsrc&record=1")
    time.sleep(3.0)
    cpu_line("CPU with the beat playing and recording", app, args.seconds, "<= 3 % of one core", figures)

    wait_for(lambda: time.monotonic() - app.started >= 60.0, 120)
    first = app.rss_mb()
    figures["resident memory after 1 minute"] = first
    line("resident memory after 1 minute", "%.1f" % first, "MB", "")
    jack_mb = shared_jack_mb(app.pid)
    line("  of which JACK's shared segments", "%.1f" % jack_mb, "MB", "(the server's, mapped here too)")
    figures["resident memory after 1 minute, less JACK's"] = first - jack_mb
    line("  the app's own", "%.1f" % (first - jack_mb), "MB", "")
    if args.long:
        wait_for(lambda: time.monotonic() - app.started >= 600.0, 700)
        tenth = app.rss_mb()
        figures["growth from 1 to 10 minutes"] = tenth - first
        line("resident memory after 10 minutes", "%.1f" % tenth, "MB", "")
        line("growth from 1 to 10 minutes", "%.1f" % (tenth - first), "MB", "<= 5 MB")
    studio.call("POST", "/studio/producer/send?msg=rsrc&record=0")
    studio.call("POST", "/studio/beat/stop")
    ok = app.alive()
    app.stop()
    return figures if ok else None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("app")
    parser.add_argument("--relay-port", type=int, default=47201)
    parser.add_argument("--service-port", type=int, default=47202)
    parser.add_argument("--seconds", type=float, default=10.0, help="each CPU measurement")
    parser.add_argument("--long", action="store_true", help="also resident memory after ten minutes")
    parser.add_argument("--against", help="another build of the app, measured first in the same run, as the baseline")
    args = parser.parse_args()

    work = tempfile.mkdtemp(prefix="yb-session-bench-")
    jack = Jack()
    studio = Studio(args.relay_port, args.service_port)
    print("Session benchmark: %s, %d cores" % (os.path.basename(args.app), os.cpu_count()))
    try:
        baseline = None
        if args.against:
            print("Baseline: %s" % args.against)
            baseline = measure(args.against, studio, jack, os.path.join(work, "baseline"), args)
            print("This build: %s" % args.app)
        figures = measure(args.app, studio, jack, work, args)
        if figures is None:
            return 1
        if baseline:
            print("\nThis build against the baseline (this / baseline):")
            for what, value in figures.items():
                if what in baseline:
                    ratio = "%.2f" % (value / baseline[what]) if baseline[what] else "-"
                    print("  %-52s %8.2f  %8.2f  %6s" % (what, baseline[what], value, ratio))
        return 0
    finally:
        studio.stop()
        jack.stop()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
