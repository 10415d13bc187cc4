#!/usr/bin/env python3
"""notify_relay_test.py RELAY: the relay stands in for systemd's socket. What its command
sends reaches systemd from the relay's own pid, less what the command may not say; its exit
is the command's; SIGTERM goes on to the command; the watchdog's SIGABRT kills the command
and everything it started."""
import os
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time

RELAY = sys.argv[1]
SEND = ("import os, socket, sys\n"
        "s = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)\n"
        "for m in sys.argv[1:]: s.sendto(m.encode().replace(b'|', b'\\n'), os.environ['NOTIFY_SOCKET'])\n")


def fail(message):
    print(f"FAIL: {message}", file=sys.stderr)
    sys.exit(1)


def start(folder, command):
    upstream = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
    upstream.setsockopt(socket.SOL_SOCKET, socket.SO_PASSCRED, 1)
    path = os.path.join(folder, "systemd")
    if os.path.exists(path):
        os.unlink(path)
    upstream.bind(path)
    upstream.settimeout(10)
    run = os.path.join(folder, "run")
    os.makedirs(run, exist_ok=True)
    env = dict(os.environ, NOTIFY_SOCKET=path, RUNTIME_DIRECTORY=run)
    # A session of its own, as under systemd: its SIGKILL to the group must not reach the test.
    relay = subprocess.Popen([RELAY] + command, env=env, start_new_session=True)
    return relay, upstream


def receive(upstream):
    """(message, sender pid)."""
    data, ancillary, _, _ = upstream.recvmsg(4096, socket.CMSG_SPACE(12))
    for level, kind, value in ancillary:
        if level == socket.SOL_SOCKET and kind == socket.SCM_CREDENTIALS:
            return data.decode(), struct.unpack("iII", value)[0]
    fail("no sender credentials")


def forwards(folder):
    relay, upstream = start(folder, ["python3", "-c", SEND + "sys.exit(3)",
                                     "READY=1|MAINPID=1|FDSTORE=1|STATUS=showing the queue",
                                     "MAINPID=1", "WATCHDOG=1"])
    for expected in ("READY=1\nSTATUS=showing the queue\n", "WATCHDOG=1\n"):
        message, sender = receive(upstream)
        if message != expected or sender != relay.pid:
            fail(f"systemd heard {message!r} from pid {sender}, not {expected!r} from the relay {relay.pid}")
    if relay.wait(10) != 3:
        fail(f"the relay exited {relay.returncode}, the command 3")


def passes_term_on(folder):
    relay, upstream = start(folder, ["sh", "-c", "trap 'exit 0' TERM; " + "python3 -c \"" + SEND.replace('"', '\\"')
                                     + "\" READY=1; while :; do sleep 0.1; done"])
    receive(upstream)
    relay.send_signal(signal.SIGTERM)
    if relay.wait(10) != 0:
        fail(f"after SIGTERM the relay exited {relay.returncode}, not as its command did (0)")


def watchdog_kills_all(folder):
    pid_file = os.path.join(folder, "grandchild")
    relay, upstream = start(folder, ["sh", "-c", f"sleep 600 & echo $! > {pid_file}; " + "python3 -c \""
                                     + SEND.replace('"', '\\"') + "\" READY=1; wait"])
    receive(upstream)
    grandchild = int(open(pid_file).read())
    relay.send_signal(signal.SIGABRT)
    relay.wait(10)
    deadline = time.monotonic() + 5
    while os.path.exists(f"/proc/{grandchild}") and open(f"/proc/{grandchild}/stat").read().split()[2] != "Z":
        if time.monotonic() > deadline:
            os.kill(grandchild, signal.SIGKILL)
            fail("the watchdog's SIGABRT left a process of the session running")
        time.sleep(0.05)


with tempfile.TemporaryDirectory() as folder:
    forwards(folder)
    passes_term_on(folder)
    watchdog_kills_all(folder)
print("notify relay: forwards, passes SIGTERM on, and the watchdog kills the session")
