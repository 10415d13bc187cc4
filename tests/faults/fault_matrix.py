#!/usr/bin/python3
"""Walks the real order-board binary through a matrix of queue-service faults.

One board process polls 127.0.0.1:8080 every 10 s; fault_server.py, beside this file,
answers each tick the way the matrix says. The board's log is read as it comes:
each poll's count lines (with the "queue answer ignored: " line before them, when there
is one) are matched to the poll they belong to by their content and timing, since slow
faults end while later ticks run. Usage: fault_matrix.py path/to/order-board
"""

import json
import os
import queue
import socket
import subprocess
import sys
import threading
import time
from dataclasses import dataclass, field

HOST, PORT = "127.0.0.1", 8080
TICK_S = 10
# Coarse Qt timers may drift a tick this much either way.
TICK_SLACK_S = 1.5
# A fault for tick k+1 is put in force this long after tick k, well clear of both.
SWITCH_AFTER_S = 3
# Grace on top of a row's latest time before its count lines count as missing.
LATE_GRACE_S = 2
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

APPLIED, FAILED, IGNORED = "applied", "failed", "ignored"


@dataclass
class Row:
    name: str
    fault: dict | None  # None: no server process at all
    outcome: str
    # Seconds from the tick to its count lines: earliest, latest.
    latency: tuple = (0, 3)
    memory: bool = False
    # Filled in by the run.
    tick_at: float | None = None
    peak_before: int | None = None
    read_before: int | None = None
    unchanged_from: tuple | None = None
    # Past its latest time with no lines, but still the owner of lines that come late.
    overdue: bool = False
    verdict: str | None = None
    got: str = ""
    problems: list = field(default_factory=list)

    @property
    def sizes(self):
        return self.fault["wait"], self.fault["done"]

    def fit(self, at):
        """How well lines at `at` suit this row: within its time first, then the latest
        tick, so a fast poll's lines aren't taken by a slow one that ends at the same time."""
        latency = at - self.tick_at
        early, late = self.latency
        return (max(early - latency, latency - late, 0), -self.tick_at)

    @property
    def decoy(self):
        """The sizes of the document this row serves but must not show, if any."""
        if self.outcome == APPLIED or not self.fault or "wait" not in self.fault:
            return None
        return self.fault["wait"], self.fault["done"]


def matrix():
    """The faults, one a tick. Every fault that leaves the lists alone is followed by a tick
    that changes them, each time to sizes no earlier tick had, so a stale answer can't pass.
    A poll abandoned at 30 s ends with the third tick after it, so that tick leaves the lists
    alone too: the order of the two then doesn't matter."""
    fresh_counter = iter(range(1, 1000))
    decoy_counter = iter(range(200, 1000))

    def fresh():
        n = next(fresh_counter)
        return {"wait": n, "done": n + 1}

    def decoy():
        # Sizes of a document the board must never show.
        n = next(decoy_counter)
        return {"wait": n, "done": n + 300}

    def good():
        return Row("good answer", {"fault": "good", **fresh()}, APPLIED)

    abandoned = (27, 34)
    rows = [
        Row("service down (nothing listening)", None, FAILED),
        good(),
        Row("connection refused (port closed)", {"fault": "refuse"}, FAILED),
        good(),
        Row("accepts, never answers", {"fault": "hang"}, FAILED, latency=abandoned),
        good(),
        good(),
        Row("404 with a queue document", {"fault": "status", "code": 404, **decoy()}, FAILED),
        good(),
        Row("answers after 40 s", {"fault": "good", "delay": 40, **decoy()}, FAILED, latency=abandoned),
        good(),
        good(),
        Row("500 with a queue document", {"fault": "status", "code": 500, **decoy()}, FAILED),
        good(),
        Row("redirect loop", {"fault": "loop"}, FAILED),
        good(),
        Row("chain of six 301s", {"fault": "chain", "hops": 6, **decoy()}, FAILED),
        Row("chain of five 301s", {"fault": "chain", "hops": 5, **fresh()}, APPLIED),
        Row("answers after 9 s", {"fault": "good", "delay": 9, **fresh()}, APPLIED, latency=(8.5, 11)),
        Row("body cut short, then close", {"fault": "cut_short", **decoy()}, FAILED),
        good(),
        Row("random bytes as the body", {"fault": "body", "body": "random", "seed": 1, "size": 4096,
                                         "content_type": "application/octet-stream"}, IGNORED),
        good(),
        Row("random bytes instead of an answer", {"fault": "raw", "seed": 2, "size": 4096}, FAILED),
        good(),
        Row("invalid UTF-8 labelled application/json",
            {"fault": "body", "body": "bad_utf8", "content_type": "application/json", **decoy()}, IGNORED),
        Row("invalid UTF-8 labelled text/plain (U+FFFD)",
            {"fault": "body", "body": "bad_utf8", "content_type": "text/plain", **fresh()}, APPLIED),
        Row("100,000 nested arrays", {"fault": "body", "body": "nested", "depth": 100_000,
                                      "content_type": "application/json"}, IGNORED),
        good(),
        # Chunked first: the peak of a fresh process's first big answer stands out most.
        Row("50 MB body, chunked", {"fault": "big", "size": 50_000_000, "chunked": True}, IGNORED, memory=True),
        good(),
        Row("50 MB body with Content-Length", {"fault": "big", "size": 50_000_000, "chunked": False},
            IGNORED, memory=True),
        good(),
        Row("reset right after the request", {"fault": "reset"}, FAILED),
        good(),
        Row("201 with a queue document", {"fault": "status", "code": 201, **decoy()}, FAILED),
    ]
    content_types = [None, "text/plain", "text/plain; charset=utf-8", "application/json",
                     "Application/JSON; charset=utf-8", "text/json", "application/vnd.x+json", ";;;"]
    for content_type in content_types:
        label = "no Content-Type" if content_type is None else f"Content-Type: {content_type}"
        rows.append(Row(label, {"fault": "good", "content_type": content_type, **fresh()}, APPLIED))
    for tick, row in enumerate(rows, start=1):
        if row.fault is not None:
            row.fault["tick"] = tick
    return rows


out_lock = threading.Lock()


def say(text):
    with out_lock:
        print(text, flush=True)


def port_free():
    probe = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    probe.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    try:
        probe.bind((HOST, PORT))
        probe.listen(1)
        return True
    except OSError:
        return False
    finally:
        probe.close()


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
    """fault_server.py as a child process, steered through its stdin."""

    def __init__(self, python):
        self.python = python
        self.proc = None
        self.replies = queue.Queue()

    def start(self):
        here = os.path.dirname(os.path.abspath(__file__))
        self.proc = subprocess.Popen([self.python, os.path.join(here, "fault_server.py")],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        threading.Thread(target=pump, args=(self.proc.stdout, lambda t, l: self.replies.put(l)),
                         daemon=True).start()
        threading.Thread(target=pump, args=(self.proc.stderr,
                                            lambda t, l: l is not None and say(f"  server| {l}")),
                         daemon=True).start()
        reply = self.reply()
        if reply != "ready":
            raise RuntimeError(f"fault server did not start: {reply}")

    def reply(self, timeout=5):
        try:
            reply = self.replies.get(timeout=timeout)
        except queue.Empty:
            return "no answer within 5 s"
        return reply if reply is not None else f"it exited with code {self.proc.wait()}"

    def set_fault(self, fault):
        if self.proc is None:
            self.start()
        self.proc.stdin.write((json.dumps(fault) + "\n").encode())
        self.proc.stdin.flush()
        reply = self.reply()
        if reply != f"ok {fault['tick']}":
            raise RuntimeError(f"fault server did not take tick {fault['tick']}: {reply}")

    def stop(self):
        if self.proc is None:
            return
        try:
            self.proc.stdin.close()
            self.proc.wait(timeout=5)
        except (OSError, subprocess.TimeoutExpired):
            self.proc.kill()
            self.proc.wait()


class Matrix:
    def __init__(self, board_path, rows):
        self.board_path = board_path
        self.sanitized = sanitized(board_path)
        self.rows = rows
        self.lines = queue.Queue()
        self.ticks = 0
        self.shown = (0, 0)
        self.pending = []
        # Rows whose lines are in, waiting for their memory and read figures.
        self.sizing = []
        self.ignored_line = None
        self.opened_line = None
        self.board = None
        self.board_exit = None
        # Lines no tick can own: before the first one.
        self.unowned = []

    # The board's log, one line at a time.

    def current_row(self):
        return self.rows[self.ticks - 1] if 0 < self.ticks <= len(self.rows) else None

    def stray(self, text):
        row = self.current_row()
        where = f"tick {self.ticks}" if row else "before the first tick"
        say(f"  !! {where}: {text}")
        (row.problems if row else self.unowned).append(text)

    def on_line(self, at, line):
        say(f"  board | {line}")
        if line.startswith(NOISE):
            return
        # One poll's lines come out together: [ignored line,] _openedOrders, _closedOrders.
        if self.opened_line is not None:
            if line.startswith("_closedOrders: "):
                self.on_counts(at, self.ignored_line, (count(self.opened_line), count(line)))
                self.ignored_line = self.opened_line = None
                return
            self.stray(f"'{self.opened_line}' not followed by its _closedOrders line")
            self.ignored_line = self.opened_line = None
        elif self.ignored_line is not None and not line.startswith("_openedOrders: "):
            self.stray(f"'{self.ignored_line}' not followed by the count lines")
            self.ignored_line = None
        if line == "fetching...":
            self.on_tick(at)
        elif line.startswith(IGNORED_PREFIX):
            self.ignored_line = line
        elif line.startswith("_openedOrders: "):
            self.opened_line = line
        else:
            self.stray(f"unexpected line: {line}")

    def on_tick(self, at):
        self.finish_sizing()
        previous = self.current_row()
        self.ticks += 1
        row = self.current_row()
        if previous and abs(at - previous.tick_at - TICK_S) > TICK_SLACK_S:
            (row or previous).problems.append(f"tick came {at - previous.tick_at:.1f} s after the last, not {TICK_S} s")
        if row is None:
            return
        row.tick_at = at
        self.pending.append(row)
        say(f"tick {self.ticks}: {row.name}")

    def on_counts(self, at, ignored, counts):
        def fits(row):
            if (row.outcome == IGNORED) != (ignored is not None):
                return False
            return counts == (row.sizes if row.outcome == APPLIED else self.shown)

        candidates = [row for row in self.pending if fits(row)]
        got = (f"'{ignored}', " if ignored else "") + f"{counts[0]}/{counts[1]}"
        showed_decoy = [row for row in self.pending if row.decoy == counts]
        if not candidates and showed_decoy:
            row = showed_decoy[0]
            self.pending.remove(row)
            row.got = f"{got} after {at - row.tick_at:.1f} s"
            row.problems.append(f"showed the document it must not: {counts[0]}/{counts[1]}")
            self.settle(row)
        elif not candidates:
            self.stray(f"count lines no poll explains: {got} (shown before: {self.shown[0]}/{self.shown[1]})")
        else:
            row = min(candidates, key=lambda r: r.fit(at))
            self.pending.remove(row)
            if row.outcome != APPLIED:
                row.unchanged_from = self.shown
            latency = at - row.tick_at
            row.got = f"{got} after {latency:.1f} s"
            if not row.latency[0] <= latency <= row.latency[1]:
                row.problems.append(f"count lines came {latency:.1f} s after the tick, "
                                    f"not within {row.latency[0]}-{row.latency[1]} s")
            if row.memory:
                # Qt's network thread may still be reading: measured at the next tick.
                self.sizing.append(row)
            else:
                self.settle(row)
        self.shown = counts

    def start_sizing(self, row):
        row.peak_before = restart_peak(self.board.pid)
        row.read_before = bytes_read(self.board.pid)

    def finish_sizing(self):
        mib = 1024 * 1024
        for row in self.sizing:
            peak, read = memory_figure(self.board.pid, "VmHWM"), bytes_read(self.board.pid)
            if None in (row.peak_before, row.read_before, peak, read):
                row.problems.append("could not read the board's memory and read figures")
            else:
                growth, read = peak - row.peak_before, read - row.read_before
                row.got += f", read {read / mib:.1f} MiB, peak memory +{growth / mib:.1f} MiB"
                if read > MAX_BYTES_READ:
                    row.problems.append(f"the board read {read / mib:.1f} MiB of the answer before dropping it "
                                        f"(at most {MAX_BYTES_READ // mib} MiB)")
                if growth > MAX_PEAK_GROWTH and not self.sanitized:
                    row.problems.append(f"peak resident memory grew by {growth / mib:.1f} MiB "
                                        f"(at most {MAX_PEAK_GROWTH // mib} MiB)")
            self.settle(row)
        self.sizing = []

    def settle(self, row):
        row.verdict = "FAIL" if row.problems else "PASS"
        tick = self.rows.index(row) + 1
        say(f"tick {tick} {row.verdict}: {row.name}: {row.got}" + "".join(f"; {p}" for p in row.problems))

    def mark_overdue(self, now):
        for row in self.pending:
            if not row.overdue and now > row.tick_at + row.latency[1] + LATE_GRACE_S:
                row.overdue = True
                row.problems.append(f"no count lines within {row.latency[1]} s of the tick")
                self.settle(row)

    # The run.

    def run(self, python):
        env = dict(os.environ, QT_QPA_PLATFORM=os.environ.get("QT_QPA_PLATFORM", "offscreen"))
        server = FaultServer(python)
        started = time.monotonic()
        self.board = subprocess.Popen([self.board_path], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                      stderr=subprocess.STDOUT, env=env)
        threading.Thread(target=pump, args=(self.board.stdout, lambda t, l: self.lines.put((t, l))),
                         daemon=True).start()
        switched = 0
        # Bounded by time: every tick is due within a period and its slack.
        limit = started + (len(self.rows) + 2) * (TICK_S + TICK_SLACK_S) + 60
        try:
            while time.monotonic() < limit:
                try:
                    at, line = self.lines.get(timeout=0.2)
                except queue.Empty:
                    at, line = time.monotonic(), ""
                if line is None:
                    self.board_exit = self.board.wait()
                    say(f"  !! the board exited with code {self.board_exit} during tick {self.ticks}")
                    break
                if line:
                    self.on_line(at, line)
                now = time.monotonic()
                self.mark_overdue(now)
                last = self.current_row()
                # The next tick's fault, put in force between two ticks.
                if last and switched < self.ticks < len(self.rows) and now > last.tick_at + SWITCH_AFTER_S:
                    upcoming = self.rows[self.ticks]
                    if upcoming.fault is not None:
                        server.set_fault(upcoming.fault)
                    if upcoming.memory:
                        self.start_sizing(upcoming)
                    switched = self.ticks
                # The first tick waits on the board's start-up too.
                since, allowed = (last.tick_at, TICK_S + TICK_SLACK_S + 1) if last else (started, TICK_S + 15)
                if self.ticks < len(self.rows) and now > since + allowed:
                    say(f"  !! no tick {self.ticks + 1} within {allowed:.0f} s: the board hangs or stopped its timer")
                    break
                waiting = any(not row.overdue for row in self.pending)
                if self.ticks == len(self.rows) and not waiting and now > last.tick_at + LATE_GRACE_S:
                    break
        except RuntimeError as error:
            say(f"  !! {error}")
        finally:
            alive = self.board.poll() is None
            self.finish_sizing()
            if alive:
                self.board.terminate()
                try:
                    self.board.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    self.board.kill()
                    self.board.wait()
            server.stop()
        for row in self.rows:
            if row.verdict is None:
                row.problems.append("not finished: the run stopped first" if row.tick_at else "not run")
            # Stray lines may have come after a row was settled.
            row.verdict = "FAIL" if row.problems else "PASS"
        return alive


def count(line):
    try:
        return int(line.split(": ", 1)[1])
    except (IndexError, ValueError):
        return -1


def expectation(row):
    if row.outcome == APPLIED:
        return f"applied {row.sizes[0]}/{row.sizes[1]}"
    shown = f" {row.unchanged_from[0]}/{row.unchanged_from[1]}" if row.unchanged_from else ""
    return ("ignored line, " if row.outcome == IGNORED else "") + "unchanged" + shown


def main():
    if len(sys.argv) != 2:
        print("usage: fault_matrix.py path/to/order-board", file=sys.stderr)
        return 2
    board_path = sys.argv[1]
    if not os.access(board_path, os.X_OK):
        print(f"fault_matrix: {board_path} is not an executable; build the order-board target first",
              file=sys.stderr)
        return 2
    if not port_free():
        print(f"fault_matrix: port {PORT} on {HOST} is taken by another process; the board polls that "
              f"fixed address, so the matrix needs it free (see: ss -ltnp 'sport = :{PORT}')", file=sys.stderr)
        return 1
    rows = matrix()
    say(f"fault matrix: {len(rows)} ticks of {TICK_S} s, one board process")
    run = Matrix(board_path, rows)
    alive = run.run(sys.executable)

    say(f"\n tick  {'fault':<46} {'expected':<30} got")
    for tick, row in enumerate(rows, start=1):
        say(f" {tick:>4}  {row.name:<46} {expectation(row):<30} {row.verdict} {row.got}"
            + "".join(f"\n{'':>7}!! {p}" for p in row.problems))
    say(f"\n board still running at the end: {'yes' if alive else f'NO (exit code {run.board_exit})'}")
    for problem in run.unowned:
        say(f" !! before the first tick: {problem}")
    passed = sum(row.verdict == "PASS" for row in rows) + alive
    failed = len(rows) + 1 - passed + bool(run.unowned)
    say(f"fault_matrix: {passed} passed, {failed} failed")
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
