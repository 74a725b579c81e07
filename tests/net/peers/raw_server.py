#!/usr/bin/python3
"""Loopback server that answers with crafted bytes, for hostile-reply tests.

    raw_server.py SPEC.json

SPEC is {"replies": [REPLY, ...], "log": PATH}, with "cert" and "key"
(PEM files) for TLS on every connection and "port" for a fixed port (else
one the system picks). Each request (read up to
its blank line) takes the next REPLY, the last one repeating:
    {"pieces": [[HEX, PAUSE_SECONDS], ...],
     "then": "keep" | "close" | "hold" | "reset",
     "endless": [HEX, PAUSE_SECONDS]}
The pieces are written in turn with a pause after each; "endless" then
writes its piece until the peer goes. "keep" waits for the next request on
the connection, "close" closes it, "hold" leaves it open without a word
until the peer closes, "reset" aborts it. The log gets one JSON line per
request: the connection number and the request bytes in hex. The port is
printed on the first line."""
import json
import socket
import ssl
import struct
import sys
import threading
import time

spec = json.load(open(sys.argv[1]))
replies = spec["replies"]
lock = threading.Lock()
state = {"next": 0, "connections": 0}


def take_reply():
    with lock:
        i = state["next"]
        state["next"] += 1
    return replies[min(i, len(replies) - 1)]


def log(entry):
    if spec.get("log"):
        with lock, open(spec["log"], "a") as f:
            f.write(json.dumps(entry) + "\n")


def read_request(conn, pending):
    while b"\r\n\r\n" not in pending:
        data = conn.recv(65536)
        if not data:
            return None, b""
        pending += data
    end = pending.index(b"\r\n\r\n") + 4
    head = pending[:end]
    rest = pending[end:]
    for line in head.split(b"\r\n"):
        if line.lower().startswith(b"content-length:"):
            need = int(line.split(b":", 1)[1])
            while len(rest) < need:
                data = conn.recv(65536)
                if not data:
                    break
                rest += data
            return head + rest[:need], rest[need:]
    return head, rest


tls = None
if spec.get("cert"):
    tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    tls.load_cert_chain(spec["cert"], spec["key"])


def serve(conn, number):
    pending = b""
    try:
        if tls:
            conn = tls.wrap_socket(conn, server_side=True)
        while True:
            request, pending = read_request(conn, pending)
            if request is None:
                return
            log({"connection": number, "request": request.hex()})
            reply = take_reply()
            for hexbytes, pause in reply.get("pieces", []):
                conn.sendall(bytes.fromhex(hexbytes))
                if pause:
                    time.sleep(pause)
            if "endless" in reply:
                hexbytes, pause = reply["endless"]
                piece = bytes.fromhex(hexbytes)
                while True:
                    conn.sendall(piece)
                    if pause:
                        time.sleep(pause)
            then = reply.get("then", "close")
            if then == "keep":
                continue
            if then == "hold":
                while conn.recv(65536):
                    pass
                return
            if then == "reset":
                conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            return
    except OSError:
        pass
    finally:
        conn.close()


listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.bind(("127.0.0.1", int(spec.get("port", 0))))
listener.listen(16)
print(listener.getsockname()[1], flush=True)
while True:
    conn, _ = listener.accept()
    with lock:
        state["connections"] += 1
        number = state["connections"]
    threading.Thread(target=serve, args=(conn, number), daemon=True).start()
