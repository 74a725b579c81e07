#!/usr/bin/python3
"""openssl s_server -WWW on a free loopback port, for the HTTPS tests.

    openssl_www.py DIR [S_SERVER ARGUMENTS]...

Serves the files of DIR; prints the port on its first line and runs until
it is ended, ending s_server with it."""
import signal
import subprocess
import sys

child = subprocess.Popen(["openssl", "s_server", "-accept", "127.0.0.1:0", "-WWW"] + sys.argv[2:],
                         cwd=sys.argv[1], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)


def stop(*_):
    child.terminate()
    child.wait()
    sys.exit(0)


signal.signal(signal.SIGTERM, stop)
# The port, then whatever s_server writes is read and dropped.
for line in child.stdout:
    line = line.decode(errors="replace").strip()
    if line.startswith("ACCEPT"):
        print(line.rsplit(":", 1)[1], flush=True)
child.wait()
