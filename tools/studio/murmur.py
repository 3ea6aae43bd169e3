"""A private Mumble server (Debian's murmurd) for tests, on 127.0.0.1.

Everything lives in a temporary folder: the ini, the SQLite database, the log
and a server certificate for the name "localhost" (not for its address) issued by a test CA
made there (`ca_file`, for the clients to trust). Started as root, murmurd
drops to its own user (`uname`), so the folder is handed to that user. A
watchdog process ends murmurd when the process that started it dies, even by
SIGKILL, so a killed test leaves no server behind.
"""

import os
import pwd
import shutil
import socket
import sqlite3
import subprocess
import sys
import tempfile
import time

SERVICE_USER = "mumble-server"


def _free_port():
    """A port free for both TCP and UDP (murmurd binds both)."""
    for _ in range(50):
        with socket.socket() as tcp:
            tcp.bind(("127.0.0.1", 0))
            port = tcp.getsockname()[1]
        try:
            with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as udp:
                udp.bind(("127.0.0.1", port))
            return port
        except OSError:
            continue
    raise RuntimeError("no free port")


def _openssl(*args, cwd):
    subprocess.run(["openssl", *args], cwd=cwd, check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)


def make_certificates(folder, names=("DNS:localhost",)):
    """ca.pem/ca.key and server.pem/server.key signed by it, in folder."""
    with open(os.path.join(folder, "server.ext"), "w") as ext:
        ext.write("subjectAltName=" + ",".join(names) + "\nbasicConstraints=CA:FALSE\n")
    _openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out", "ca.pem",
             "-days", "2", "-subj", "/CN=Yarrowby Voice Test CA", cwd=folder)
    _openssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", "server.key", "-out", "server.csr",
             "-subj", "/CN=localhost", cwd=folder)
    _openssl("x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
             "-CAcreateserial", "-out", "server.pem", "-days", "2", "-extfile", "server.ext", cwd=folder)


# Mumble's channel permission bits used here.
ENTER = 0x04


class PrivateMurmur:
    """`channels`: names of channels made under the root. With `token`, only
    users who present that access token may enter them."""

    def __init__(self, channels=("Booth",), token=None, root_name="Yarrowby", users=20):
        self.channels = channels
        self.token = token
        self.folder = tempfile.mkdtemp(prefix="yarrowby-murmur-")
        self.port = _free_port()
        self.root_name = root_name
        self.users = users
        self.process = None
        self.watchdog = None
        make_certificates(self.folder)
        self.ca_file = os.path.join(self.folder, "ca.pem")

    def _write_ini(self):
        path = lambda name: os.path.join(self.folder, name)
        settings = {
            "database": path("murmur.sqlite"),
            "logfile": path("murmur.log"),
            "pidfile": "",
            "host": "127.0.0.1",
            "port": self.port,
            "users": self.users,
            "bandwidth": 72000,
            "welcometext": "",
            "registerName": self.root_name,
            "sslCert": path("server.pem"),
            "sslKey": path("server.key"),
            "allowping": "false",
            "ice": '""',
            "opusthreshold": 0,
        }
        if os.geteuid() == 0:
            settings["uname"] = SERVICE_USER
        with open(path("murmur.ini"), "w") as ini:
            for key, value in settings.items():
                ini.write(f"{key}={value}\n")

    def _hand_over(self):
        if os.geteuid() != 0:
            return
        user = pwd.getpwnam(SERVICE_USER)
        os.chmod(self.folder, 0o700)
        for root, dirs, files in os.walk(self.folder):
            os.chown(root, user.pw_uid, user.pw_gid)
            for name in files:
                os.chown(os.path.join(root, name), user.pw_uid, user.pw_gid)

    def start(self, timeout=10):
        """Starts murmurd; the first start makes its database, where the
        channels are then added while it is stopped."""
        first = not os.path.exists(os.path.join(self.folder, "murmur.sqlite"))
        self._write_ini()
        self._hand_over()
        self._launch(timeout)
        if first and self.channels:
            self.stop()
            self._add_channels()
            self._launch(timeout)

    def _add_channels(self):
        db = sqlite3.connect(os.path.join(self.folder, "murmur.sqlite"))
        with db:
            for number, name in enumerate(self.channels, start=1):
                db.execute("INSERT INTO channels (server_id, channel_id, parent_id, name, inheritacl) "
                           "VALUES (1, ?, 0, ?, 1)", (number, name))
                if self.token is not None:
                    acl = ("INSERT INTO acl (server_id, channel_id, priority, user_id, group_name, "
                           "apply_here, apply_sub, grantpriv, revokepriv) VALUES (1, ?, ?, NULL, ?, 1, 1, ?, ?)")
                    db.execute(acl, (number, 1, "all", 0, ENTER))
                    db.execute(acl, (number, 2, "#" + self.token, ENTER, 0))
        db.close()

    def _launch(self, timeout):
        self.process = subprocess.Popen(
            ["murmurd", "-fg", "-ini", os.path.join(self.folder, "murmur.ini")],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self._watch(self.process.pid)
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.process.poll() is not None:
                raise RuntimeError("murmurd ended at start:\n" + self.log())
            try:
                with socket.create_connection(("127.0.0.1", self.port), timeout=0.2):
                    return
            except OSError:
                time.sleep(0.05)
        raise RuntimeError("murmurd did not listen:\n" + self.log())

    def _watch(self, pid):
        """Tells the watchdog the pid of murmurd; the watchdog reads pids (and
        "stopped") until we are gone (its input ends), then ends the murmurd
        still running and removes the folder."""
        if self.watchdog is None:
            self.watchdog = subprocess.Popen(
                [sys.executable, "-c", _WATCHDOG, self.folder], stdin=subprocess.PIPE,
                start_new_session=True, text=True)
        self._tell(str(pid))

    def _tell(self, line):
        self.watchdog.stdin.write(line + "\n")
        self.watchdog.stdin.flush()

    def log(self):
        try:
            with open(os.path.join(self.folder, "murmur.log"), errors="replace") as f:
                return f.read()
        except OSError:
            return ""

    def url(self, channel):
        return f"mumble://localhost:{self.port}/{channel}"

    def running(self):
        return self.process is not None and self.process.poll() is None

    def stop(self):
        """Ends murmurd; start() brings it back on the same port."""
        if self.running():
            self.process.terminate()
            try:
                self.process.wait(5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
            self._tell("stopped")

    def remove(self):
        self.stop()
        if self.watchdog is not None:
            self.watchdog.stdin.close()
            self.watchdog.wait()
            self.watchdog = None
        shutil.rmtree(self.folder, ignore_errors=True)


_WATCHDOG = """
import os, shutil, signal, sys, time
pid = None
for line in sys.stdin:
    pid = None if line.strip() == "stopped" else int(line)
if pid is not None:
    try:
        os.kill(pid, signal.SIGTERM)
        for _ in range(100):
            os.kill(pid, 0)
            time.sleep(0.05)
        os.kill(pid, signal.SIGKILL)
    except OSError:
        pass
shutil.rmtree(sys.argv[1], ignore_errors=True)
"""
