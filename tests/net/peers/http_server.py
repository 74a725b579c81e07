#!/usr/bin/python3
"""Loopback HTTP server for the client tests, built on http.server.

    http_server.py --protocol 1.0|1.1 --root DIR [--log FILE]
                   [--cert PEM --key PEM [--tls 1.2|1.3] [--suite NAME]]

Serves the files of DIR (Content-Length), and
    /chunked/COUNT/SIZE  COUNT chunks of SIZE bytes ("abc..." repeating)
    /status/CODE         a short body with that status code
    /close               a body with "Connection: close"
    /echo                the request line and headers as the body
Prints the port on its first line; appends one line per accepted
connection to the log file. HTTP/1.1 keeps connections alive. With a
certificate and key it speaks HTTPS through the ssl module: --tls limits it
to one version and --suite to one cipher suite (an OpenSSL name; TLS 1.3
suites are set through an OpenSSL configuration file made for the run)."""
import argparse
import functools
import os
import sys
import tempfile

parser = argparse.ArgumentParser()
parser.add_argument("--protocol", default="1.1")
parser.add_argument("--root", default=".")
parser.add_argument("--log")
parser.add_argument("--cert")
parser.add_argument("--key")
parser.add_argument("--tls")
parser.add_argument("--suite")
args = parser.parse_args()

# The configuration must be in place before OpenSSL starts, which it does
# when http.server (through http.client) first imports ssl.
context = None
conf = None
if args.cert and args.suite and args.suite.startswith("TLS_"):
    conf = tempfile.NamedTemporaryFile("w", suffix=".cnf", delete=False)
    conf.write("openssl_conf = init\n[init]\nssl_conf = ssl\n[ssl]\nsystem_default = sd\n"
               "[sd]\nCiphersuites = %s\n" % args.suite)
    conf.close()
    os.environ["OPENSSL_CONF"] = conf.name

import http.server  # noqa: E402

if args.cert:
    import ssl
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    if args.tls:
        version = ssl.TLSVersion.TLSv1_3 if args.tls == "1.3" else ssl.TLSVersion.TLSv1_2
        context.minimum_version = context.maximum_version = version
    if args.suite and not args.suite.startswith("TLS_"):
        context.set_ciphers(args.suite)
    if conf:
        os.unlink(conf.name)

PATTERN = bytes(range(97, 123))


def pattern(n):
    return (PATTERN * (n // len(PATTERN) + 1))[:n]


class Handler(http.server.SimpleHTTPRequestHandler):
    protocol_version = "HTTP/" + args.protocol

    def log_message(self, *a):
        pass

    def reply(self, code, body, headers=()):
        self.send_response(code)
        for k, v in headers:
            self.send_header(k, v)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        parts = self.path.split("/")
        if len(parts) == 4 and parts[1] == "chunked":
            count, size = int(parts[2]), int(parts[3])
            self.send_response(200)
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            for _ in range(count):
                self.wfile.write(b"%x\r\n" % size + pattern(size) + b"\r\n")
            self.wfile.write(b"0\r\n\r\n")
            return
        if len(parts) == 3 and parts[1] == "status":
            self.reply(int(parts[2]), b"status body\n")
            return
        if self.path == "/close":
            self.close_connection = True
            self.reply(200, b"closing\n", [("Connection", "close")])
            return
        if self.path == "/echo":
            self.reply(200, (self.requestline + "\r\n" + str(self.headers)).encode("latin-1"))
            return
        super().do_GET()


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def get_request(self):
        conn = super().get_request()
        if args.log:
            with open(args.log, "a") as f:
                f.write("connection\n")
        return conn


server = Server(("127.0.0.1", 0), functools.partial(Handler, directory=args.root))
if context:
    server.socket = context.wrap_socket(server.socket, server_side=True)
print(server.server_address[1], flush=True)
try:
    server.serve_forever()
except KeyboardInterrupt:
    pass
