"""A TLS server that plays a Mumble server badly, for the voice room's tests.

    /usr/bin/python3 tools/studio/hostile_mumble.py FOLDER MODE

Makes a test CA and a certificate for localhost in FOLDER (ca.pem is for the
client to trust), prints its port, and serves one client: it lets the client
in properly (channels Root and Booth, a user "producer" in Booth, the
client's own session, ServerSync, then the move into Booth), and then, by
MODE:
    garbage    bad voice packets, voice from users nobody announced, a flood
               of users, unknown message types, an undecodable Opus frame,
               and among them valid voice from "producer" (a 440 Hz tone)
    oversize   a message header claiming 2 GiB
    silent     nothing at all, not even the TLS handshake
Then it keeps the connection open until the client leaves.
"""

import os
import socket
import ssl
import struct
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import numpy as np  # noqa: E402

import mumble_peer as mp  # noqa: E402
import refcodecs  # noqa: E402
from murmur import make_certificates  # noqa: E402

PRODUCER = 5
CLIENT = 7


def read_frame(conn):
    header = b""
    while len(header) < 6:
        chunk = conn.recv(6 - len(header))
        if not chunk:
            raise ConnectionError
        header += chunk
    code, length = struct.unpack(">HI", header)
    payload = b""
    while len(payload) < length:
        chunk = conn.recv(length - len(payload))
        if not chunk:
            raise ConnectionError
        payload += chunk
    return code, payload


def server_voice(session, sequence, opus, codec=mp.OPUS):
    return bytes([codec << 5]) + mp.put_varint(session) + mp.put_varint(sequence) + \
        mp.put_varint(len(opus)) + opus


def tunnel(packet):
    return mp.raw_frame(mp.TYPE_OF["UDPTunnel"], packet)


def let_in(conn):
    while read_frame(conn)[0] != mp.TYPE_OF["Authenticate"]:
        pass
    conn.sendall(mp.frame("Version", version=(1 << 16) | (3 << 8) | 4)
                 + mp.frame("ChannelState", channel_id=0, name="Root")
                 + mp.frame("ChannelState", channel_id=1, parent=0, name="Booth")
                 + mp.frame("UserState", session=PRODUCER, name="producer", channel_id=1)
                 + mp.frame("UserState", session=CLIENT, name="artist", channel_id=0)
                 + mp.frame("ServerSync", session=CLIENT))
    while True:
        code, payload = read_frame(conn)
        if code == mp.TYPE_OF["UserState"]:
            move = mp.MESSAGES["UserState"]()
            move.ParseFromString(payload)
            if move.channel_id == 1:
                conn.sendall(mp.frame("UserState", session=CLIENT, channel_id=1))
                return


def tone_packets(count, start_sequence=0):
    encoder = refcodecs.OpusEncoder(bitrate=64000)
    packets = []
    for i in range(count):
        n = np.arange(i * mp.FRAME, (i + 1) * mp.FRAME)
        mono = (0.25 * np.sin(2 * np.pi * 440 * n / mp.RATE)).astype(np.float32)
        packets.append(encoder.encode(np.stack([mono, mono])))
    return packets


def garbage(conn):
    good = tone_packets(60)
    bad = [
        b"",                                              # nothing at all
        bytes([mp.OPUS << 5]),                            # header only
        bytes([mp.OPUS << 5]) + mp.put_varint(PRODUCER),  # no sequence
        bytes([mp.OPUS << 5, PRODUCER, 1, 0x9f, 0xff]) + b"\x00" * 10,  # length past the end
        bytes([mp.OPUS << 5, 0xfb, 0xfb, 0xfb, 0xfb]),    # nested negative varints
        bytes([mp.OPUS << 5, 0xf4]) + b"\xff" * 8 + b"\x01\x05abcde",  # session out of range
        server_voice(PRODUCER, 1, b"\xff" * 40),          # not Opus
        server_voice(PRODUCER, 1, good[0], codec=0),      # CELT, not read
        server_voice(99, 1, good[0]),                     # a session nobody announced
    ]
    out = b"".join(tunnel(p) for p in bad)
    out += mp.raw_frame(200, b"\x00" * 100)               # a type that does not exist
    out += mp.raw_frame(mp.TYPE_OF["UserState"], b"\xff" * 20)  # not protobuf
    # A flood of users, each trying to talk as the producer's music.
    for session in range(100, 1400):
        out += mp.frame("UserState", session=session, name="producer.music", channel_id=1)
    for session in range(100, 140):
        out += tunnel(server_voice(session, 1, good[0]))
    conn.sendall(out)
    for sequence, packet in enumerate(good):
        conn.sendall(tunnel(server_voice(PRODUCER, sequence * 2, packet)))
        time.sleep(0.02)


def main():
    folder, mode = sys.argv[1], sys.argv[2]
    make_certificates(folder)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(os.path.join(folder, "server.pem"), os.path.join(folder, "server.key"))
    listener = socket.create_server(("127.0.0.1", 0))
    print(listener.getsockname()[1], flush=True)
    raw, _ = listener.accept()
    if mode == "silent":
        time.sleep(60)
        return
    conn = context.wrap_socket(raw, server_side=True)
    try:
        let_in(conn)
        if mode == "garbage":
            garbage(conn)
        elif mode == "oversize":
            conn.sendall(struct.pack(">HI", mp.TYPE_OF["UDPTunnel"], 0x80000000) + b"\x00" * 64)
        while conn.recv(4096):
            pass
    except (OSError, ConnectionError):
        pass


if __name__ == "__main__":
    main()
