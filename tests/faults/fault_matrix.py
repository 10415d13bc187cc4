#!/usr/bin/python3
"""Walks the real order-board binary through a matrix of queue-service faults.

Each row runs its own board, polling its own fault_server.py (beside this file) on a free
port of 127.0.0.1, and the rows run side by side. A row goes in stages, each put in force
between two polls: a good answer, then the row's fault, then (for the quick faults) a good
answer again, each time with sizes no earlier stage had, so a stale answer can't pass. The
first poll that starts under a stage must show what the stage expects. Polls end in the
order they start within a row, except where an answer is held back, and those rows end with
their fault. The first poll comes at start; a poll still waiting for its answer keeps the
next ones back. Rows poll every second, but for those that check the real 10 s period and
30 s deadline, which run with the board's defaults.
Usage: fault_matrix.py path/to/order-board [ROWS_AT_ONCE]
"""

import concurrent.futures
import json
import os
import queue
import socket
import subprocess
import sys
import tempfile
import threading
import time
from dataclasses import dataclass, field

HOST = "127.0.0.1"
QUEUE_PATH = "/api/v1/queue"
REAL_PERIOD_S = 10
SHORT_PERIOD_S = 1
# Coarse Qt timers may drift a tick this much either way.
TICK_SLACK_S = 1.5
# A fresh board may take this long to start, more so under a sanitizer on a busy machine.
START_S = 20
# Grace on top of a stage's latest time before its count lines count as missing.
LATE_GRACE_S = 3
ROWS_AT_ONCE = 6
# A 50 MB answer is cut off at 8 MiB: the board may read that and what its socket reads
# ahead, and grow by as much and its buffers, but not by the whole answer.
MAX_BYTES_READ = 24 * 1024 * 1024
MAX_PEAK_GROWTH = 32 * 1024 * 1024


def sanitized(binary_path):
    """AddressSanitizer keeps freed memory in quarantine, so a sanitized board's peak says nothing."""
    try:
        libraries = subprocess.run(["ldd", binary_path], capture_output=True, text=True, timeout=30).stdout
    except (OSError, subprocess.SubprocessError):
        return False
    return "libasan" in libraries


NOISE = ("QStandardPaths:", "This plugin does not support")
IGNORED_PREFIX = "queue answer ignored: "
# Lines that say how the service is doing; they come with polls but change no verdict.
SERVICE_NOTE_PREFIX = "queue service "
# A tick that finds the last poll still waiting for its answer sends none.
SKIPPED_PREFIX = "poll skipped: "

APPLIED, FAILED, IGNORED = "applied", "failed", "ignored"


@dataclass
class Row:
    name: str
    fault: dict | None  # None: nothing listens on the row's port
    outcome: str
    # Seconds from the poll to its count lines: earliest, latest.
    latency: tuple = (0, 3)
    memory: bool = False
    # Polls at the board's own period, for the rows that check it and the 30 s deadline.
    real_timing: bool = False
    stages: list = field(default_factory=list)
    # Filled in by the run.
    verdict: str | None = None
    got: str = ""
    problems: list = field(default_factory=list)
    log: list = field(default_factory=list)

    @property
    def sizes(self):
        return self.fault["wait"], self.fault["done"]

    @property
    def decoy(self):
        """The sizes of the document this row serves but must not show, if any."""
        if self.outcome == APPLIED or not self.fault or "wait" not in self.fault:
            return None
        return self.fault["wait"], self.fault["done"]

    @property
    def period(self):
        return REAL_PERIOD_S if self.real_timing else SHORT_PERIOD_S


@dataclass
class Stage:
    fault: dict | None
    outcome: str
    latency: tuple
    sizes: tuple | None = None


def matrix():
    """The faults, one a row."""
    fresh_counter = iter(range(1, 1000))
    decoy_counter = iter(range(200, 1000))

    def fresh():
        n = next(fresh_counter)
        return {"wait": n, "done": n + 1}

    def decoy():
        # Sizes of a document the board must never show.
        n = next(decoy_counter)
        return {"wait": n, "done": n + 300}

    abandoned = (27, 34)
    rows = [
        Row("service down (nothing listening)", None, FAILED),
        Row("good answer", {"fault": "good", **fresh()}, APPLIED),
        Row("connection refused (port closed)", {"fault": "refuse"}, FAILED),
        Row("accepts, never answers", {"fault": "hang"}, FAILED, latency=abandoned, real_timing=True),
        Row("404 with a queue document", {"fault": "status", "code": 404, **decoy()}, FAILED),
        Row("answers after 40 s", {"fault": "good", "delay": 40, **decoy()}, FAILED, latency=abandoned,
            real_timing=True),
        Row("500 with a queue document", {"fault": "status", "code": 500, **decoy()}, FAILED),
        Row("redirect loop", {"fault": "loop"}, FAILED),
        Row("chain of six 301s", {"fault": "chain", "hops": 6, **decoy()}, FAILED),
        Row("chain of five 301s", {"fault": "chain", "hops": 5, **fresh()}, APPLIED),
        Row("answers after 9 s", {"fault": "good", "delay": 9, **fresh()}, APPLIED, latency=(8.5, 11),
            real_timing=True),
        Row("body cut short, then close", {"fault": "cut_short", **decoy()}, FAILED),
        Row("random bytes as the body", {"fault": "body", "body": "random", "seed": 1, "size": 4096,
                                         "content_type": "application/octet-stream"}, IGNORED),
        Row("random bytes instead of an answer", {"fault": "raw", "seed": 2, "size": 4096}, FAILED),
        Row("invalid UTF-8 labelled application/json",
            {"fault": "body", "body": "bad_utf8", "content_type": "application/json", **decoy()}, IGNORED),
        Row("invalid UTF-8 labelled text/plain (U+FFFD)",
            {"fault": "body", "body": "bad_utf8", "content_type": "text/plain", **fresh()}, APPLIED),
        Row("100,000 nested arrays", {"fault": "body", "body": "nested", "depth": 100_000,
                                      "content_type": "application/json"}, IGNORED),
        Row("50 MB body, chunked", {"fault": "big", "size": 50_000_000, "chunked": True}, IGNORED, memory=True),
        Row("50 MB body with Content-Length", {"fault": "big", "size": 50_000_000, "chunked": False},
            IGNORED, memory=True),
        Row("reset right after the request", {"fault": "reset"}, FAILED),
        Row("201 with a queue document", {"fault": "status", "code": 201, **decoy()}, FAILED),
    ]
    content_types = [None, "text/plain", "text/plain; charset=utf-8", "application/json",
                     "Application/JSON; charset=utf-8", "text/json", "application/vnd.x+json", ";;;"]
    for content_type in content_types:
        label = "no Content-Type" if content_type is None else f"Content-Type: {content_type}"
        rows.append(Row(label, {"fault": "good", "content_type": content_type, **fresh()}, APPLIED))

    def good_stage():
        sizes = fresh()
        return Stage({"fault": "good", **sizes}, APPLIED, (0, 3), (sizes["wait"], sizes["done"]))

    for row in rows:
        if row.fault is None:
            row.stages = [Stage(None, FAILED, row.latency)]
            continue
        row.stages = [good_stage(), Stage(row.fault, row.outcome, row.latency,
                                          row.sizes if row.outcome == APPLIED else None)]
        # A held answer ends after later polls; those rows end with their fault.
        if row.latency[1] <= 3 and row.fault["fault"] != "refuse":
            row.stages.append(good_stage())
    return rows


def port_nothing_listens_on():
    """A socket bound to a port without listening: a connection to it is refused, and no other
    row's server can be given the port while the socket stays open."""
    holder = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    holder.bind((HOST, 0))
    return holder


def pump(stream, sink):
    for raw in stream:
        sink(time.monotonic(), raw.decode("utf-8", "replace").rstrip("\r\n"))
    sink(time.monotonic(), None)


def proc_figure(pid, file, name):
    """One figure of /proc/PID/status (VmRSS, VmHWM) or /proc/PID/io (rchar), in bytes."""
    try:
        with open(f"/proc/{pid}/{file}") as figures:
            for line in figures:
                if line.startswith(name + ":"):
                    return int(line.split()[1]) * (1024 if file == "status" else 1)
    except OSError:
        pass
    return None


def memory_figure(pid, name):
    return proc_figure(pid, "status", name)


def bytes_read(pid):
    # Qt reads its sockets with read(), which this counts for all the board's threads.
    return proc_figure(pid, "io", "rchar")


def restart_peak(pid):
    """Starts the peak resident size over from now, so one exchange's peak stands alone
    rather than under an earlier one; returns the size it starts from."""
    try:
        with open(f"/proc/{pid}/clear_refs", "w") as clear_refs:
            clear_refs.write("5")
    except OSError:
        return memory_figure(pid, "VmHWM")
    return memory_figure(pid, "VmRSS")


class FaultServer:
    """fault_server.py as a child process on a free port, steered through its stdin."""

    def __init__(self, python, note):
        self.python = python
        self.note = note
        self.proc = None
        self.port = None
        self.replies = queue.Queue()

    def start(self):
        here = os.path.dirname(os.path.abspath(__file__))
        self.proc = subprocess.Popen([self.python, os.path.join(here, "fault_server.py"), "0"],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        threading.Thread(target=pump, args=(self.proc.stdout, lambda t, l: self.replies.put(l)),
                         daemon=True).start()
        threading.Thread(target=pump, args=(self.proc.stderr,
                                            lambda t, l: l is not None and self.note(f"server| {l}")),
                         daemon=True).start()
        reply = self.reply()
        if not reply.startswith("ready "):
            raise RuntimeError(f"fault server did not start: {reply}")
        self.port = int(reply.split()[1])

    def reply(self, timeout=5):
        try:
            reply = self.replies.get(timeout=timeout)
        except queue.Empty:
            return "no answer within 5 s"
        return reply if reply is not None else f"it exited with code {self.proc.wait()}"

    def set_fault(self, fault):
        self.proc.stdin.write((json.dumps(fault) + "\n").encode())
        self.proc.stdin.flush()
        reply = self.reply()
        if reply != f"ok {fault['tick']}":
            raise RuntimeError(f"fault server did not take stage {fault['tick']}: {reply}")

    def stop(self):
        if self.proc is None:
            return
        try:
            self.proc.stdin.close()
            self.proc.wait(timeout=5)
        except (OSError, subprocess.TimeoutExpired):
            self.proc.kill()
            self.proc.wait()


@dataclass
class Poll:
    at: float
    notes: list = field(default_factory=list)
    ignored: str | None = None
    counts: tuple | None = None
    done_at: float | None = None


class RowRun:
    """One row: its server, its board, and the board's log read poll by poll."""

    def __init__(self, row, board_path, python, is_sanitized):
        self.row = row
        self.board_path = board_path
        self.python = python
        self.is_sanitized = is_sanitized
        self.lines = queue.Queue()
        self.polls = []
        self.pairs = 0  # polls whose count lines are in, oldest first
        self.opened = None
        self.pending_ignored = None
        self.pending_notes = []
        self.board = None

    def note(self, text):
        self.row.log.append(f"{time.monotonic() - self.started:7.2f} {text}")

    def problem(self, text):
        self.note(f"!! {text}")
        self.row.problems.append(text)

    def on_line(self, at, line):
        self.note(f"board | {line}")
        if line.startswith(NOISE):
            return
        if self.opened is not None:
            if line.startswith("_closedOrders: "):
                self.on_counts(at, (count(self.opened), count(line)))
            else:
                self.problem(f"'{self.opened}' not followed by its _closedOrders line")
            self.opened = None
            return
        if line == "fetching...":
            self.polls.append(Poll(at))
        elif line.startswith(IGNORED_PREFIX):
            self.pending_ignored = line
        elif line.startswith((SERVICE_NOTE_PREFIX, SKIPPED_PREFIX)):
            self.pending_notes.append(line)
        elif line.startswith("_openedOrders: "):
            self.opened = line
        else:
            self.problem(f"unexpected line: {line}")

    def on_counts(self, at, counts):
        if self.pairs >= len(self.polls):
            self.problem(f"count lines with no poll before them: {counts[0]}/{counts[1]}")
            return
        poll = self.polls[self.pairs]
        self.pairs += 1
        poll.counts, poll.done_at, poll.ignored = counts, at, self.pending_ignored
        poll.notes, self.pending_ignored, self.pending_notes = self.pending_notes, None, []
        if self.row.decoy == counts:
            self.problem(f"showed the document it must not: {counts[0]}/{counts[1]}")

    def wait_for(self, done, until):
        """Reads the board's log until `done()` or the time `until`; False if the board ended."""
        while not done():
            left = until - time.monotonic()
            if left <= 0:
                return True
            try:
                at, line = self.lines.get(timeout=min(left, 0.2))
            except queue.Empty:
                continue
            if line is None:
                self.problem(f"the board exited with code {self.board.wait()}")
                return False
            self.on_line(at, line)
        return True

    def run(self):
        row = self.row
        self.started = time.monotonic()
        server = FaultServer(self.python, self.note)
        config_home = tempfile.mkdtemp(prefix="fault-matrix-")
        port_holder = None
        try:
            if row.fault is None:
                port_holder = port_nothing_listens_on()
                port = port_holder.getsockname()[1]
            else:
                server.start()
                port = server.port
                server.set_fault({"tick": 1, **row.stages[0].fault})
            # An empty config folder, so no config file of this machine's user changes the board.
            env = dict(os.environ, QT_QPA_PLATFORM=os.environ.get("QT_QPA_PLATFORM", "offscreen"),
                       XDG_CONFIG_HOME=config_home)
            args = [self.board_path, "--url", f"http://{HOST}:{port}{QUEUE_PATH}"]
            if not row.real_timing:
                args += ["--period", str(SHORT_PERIOD_S)]
            self.board = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                          stderr=subprocess.STDOUT, env=env)
            threading.Thread(target=pump, args=(self.board.stdout, lambda t, l: self.lines.put((t, l))),
                             daemon=True).start()
            self.run_stages(server)
        except RuntimeError as error:
            self.problem(str(error))
        finally:
            if self.board is not None:
                if self.board.poll() is None:
                    self.board.terminate()
                    try:
                        self.board.wait(timeout=10)
                    except subprocess.TimeoutExpired:
                        self.board.kill()
                        self.board.wait()
                elif not any("exited" in p for p in row.problems):
                    self.problem(f"the board exited with code {self.board.returncode}")
            server.stop()
            if port_holder is not None:
                port_holder.close()
            os.rmdir(config_home)
        row.verdict = "FAIL" if row.problems else "PASS"

    def run_stages(self, server):
        row = self.row
        sizing = None
        got = []
        deadline = self.started + START_S
        for number, stage in enumerate(row.stages, start=1):
            if number > 1:
                self.wait_for(lambda: False, time.monotonic())  # what the board said so far
                server.set_fault({"tick": number, **stage.fault})
            if row.memory and stage.fault is row.fault:
                sizing = (restart_peak(self.board.pid), bytes_read(self.board.pid))
            # The stage's poll is the first to start once its answer is in force.
            switched_at = time.monotonic()
            deadline = max(deadline, switched_at) + row.period + TICK_SLACK_S

            def started():
                return next((i for i, p in enumerate(self.polls) if p.at > switched_at), None)

            if not self.wait_for(lambda: started() is not None, deadline):
                return
            index = started()
            if index is None:
                self.problem(f"no poll within {row.period + TICK_SLACK_S:.1f} s of stage {number}")
                return
            poll = self.polls[index]
            if row.real_timing and index > 0:
                gap = poll.at - self.polls[index - 1].at
                if abs(gap - REAL_PERIOD_S) > TICK_SLACK_S:
                    self.problem(f"poll came {gap:.1f} s after the last, not {REAL_PERIOD_S} s")
            if not self.wait_for(lambda: poll.counts is not None, poll.at + stage.latency[1] + LATE_GRACE_S):
                return
            if poll.counts is None:
                self.problem(f"stage {number}: no count lines within {stage.latency[1]} s of the poll")
                return
            before = self.polls[index - 1].counts if index > 0 else (0, 0)
            got.append(self.judge(number, stage, poll, before))
            deadline = poll.done_at
        if sizing:
            # Qt's network thread may still be reading: measured at the next poll.
            index = len(self.polls)
            self.wait_for(lambda: len(self.polls) > index, time.monotonic() + row.period + TICK_SLACK_S)
            self.size(*sizing)
        row.got = "; ".join(got) + row.got

    def judge(self, number, stage, poll, before):
        latency = poll.done_at - poll.at
        got = (f"'{poll.ignored}', " if poll.ignored else "") + f"{poll.counts[0]}/{poll.counts[1]}"
        if stage.outcome == APPLIED:
            expected = stage.sizes
        else:
            expected = before
        if (stage.outcome == IGNORED) != (poll.ignored is not None) or poll.counts != expected:
            self.problem(f"stage {number}: expected {describe(stage.outcome, expected)}, got {got}")
        if not stage.latency[0] <= latency <= stage.latency[1]:
            self.problem(f"stage {number}: count lines came {latency:.1f} s after the poll, "
                         f"not within {stage.latency[0]}-{stage.latency[1]} s")
        return f"{got} after {latency:.1f} s"

    def size(self, peak_before, read_before):
        mib = 1024 * 1024
        peak, read = memory_figure(self.board.pid, "VmHWM"), bytes_read(self.board.pid)
        if None in (peak_before, read_before, peak, read):
            self.problem("could not read the board's memory and read figures")
            return
        growth, read = peak - peak_before, read - read_before
        self.row.got += f", read {read / mib:.1f} MiB, peak memory +{growth / mib:.1f} MiB"
        if read > MAX_BYTES_READ:
            self.problem(f"the board read {read / mib:.1f} MiB of the answer before dropping it "
                         f"(at most {MAX_BYTES_READ // mib} MiB)")
        if growth > MAX_PEAK_GROWTH and not self.is_sanitized:
            self.problem(f"peak resident memory grew by {growth / mib:.1f} MiB (at most {MAX_PEAK_GROWTH // mib} MiB)")


def count(line):
    try:
        return int(line.split(": ", 1)[1])
    except (IndexError, ValueError):
        return -1


def describe(outcome, sizes=None):
    shown = f" {sizes[0]}/{sizes[1]}" if sizes else ""
    if outcome == APPLIED:
        return "applied" + shown
    return ("ignored line, " if outcome == IGNORED else "") + "unchanged" + shown


def main():
    if len(sys.argv) not in (2, 3):
        print("usage: fault_matrix.py path/to/order-board [ROWS_AT_ONCE]", file=sys.stderr)
        return 2
    board_path = sys.argv[1]
    if not os.access(board_path, os.X_OK):
        print(f"fault_matrix: {board_path} is not an executable; build the order-board target first",
              file=sys.stderr)
        return 2
    at_once = int(sys.argv[2]) if len(sys.argv) == 3 else ROWS_AT_ONCE
    rows = matrix()
    is_sanitized = sanitized(board_path)
    print(f"fault matrix: {len(rows)} rows, {at_once} at once, each with its own board and server", flush=True)
    started = time.monotonic()
    # The slow rows first, so the quick ones fill the time they wait.
    order = sorted(rows, key=lambda row: -row.latency[1] - row.period)
    with concurrent.futures.ThreadPoolExecutor(max_workers=at_once) as pool:
        runs = [pool.submit(RowRun(row, board_path, sys.executable, is_sanitized).run) for row in order]
        for run in concurrent.futures.as_completed(runs):
            run.result()

    print(f"\n row  {'fault':<46} {'expected':<28} got")
    for number, row in enumerate(rows, start=1):
        expected = describe(row.outcome, row.sizes if row.outcome == APPLIED else None)
        print(f" {number:>3}  {row.name:<46} {expected:<28} {row.verdict} {row.got}")
        for problem in row.problems:
            print(f"{'':>6}!! {problem}")
    for row in rows:
        if row.problems:
            print(f"\n--- log of '{row.name}' ---")
            print("\n".join(row.log))
    failed = sum(row.verdict != "PASS" for row in rows)
    print(f"fault_matrix: {len(rows) - failed} passed, {failed} failed, in {time.monotonic() - started:.0f} s")
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
