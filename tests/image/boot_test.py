#!/usr/bin/env python3
"""boot_test.py SOURCE_DIR OUT_DIR: builds image 1.0.0 with scripts/build-image.sh OUT_DIR and
boots it as a new user would, under QEMU with UEFI firmware and no KVM, once with each kind
of simple graphics (-vga std, -vga virtio, side by side), on a disk larger than the image.
The board must fill the screen from the real DRM device and logind's seat, with the setup
card whose QR code pairs a device through the forwarded port; the card leaves; an order added
with that device's token shows, its digits as large a share of the screen's height at both
resolutions (scale = auto); after kill -9 of the board, after SIGSTOP (the watchdog), and after
SIGSTOP of cage (the session's watch) with an order added while it was frozen, it is back; the
data partition has grown to the disk; the settings file's outcome is written beside it. Prints
the times from power-on and what systemd-analyze and free say inside. Then, on the -vga virtio
machine only, the box's life goes on with updates and power cuts (life_walk.py), with updates
built while the first boots run.
ORDER_BOARD_IMAGE=PATH boots that image instead of building one; the screens are kept in
OUT_DIR/boot-test."""
import glob
import json
import os
import re
import shutil
import subprocess
import sys
import threading
import time
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from qemu_machine import Machine  # noqa: E402
from life_walk import Life, LifeFailure  # noqa: E402

AMBER = (255, 193, 7)
GREEN = (76, 175, 80)
WHITE = (255, 255, 255)
DISK_BYTES = 8 << 30
# The screens a new user tried: a TV on the standard VGA, a laptop panel on virtio.
RESOLUTIONS = {"std": (1920, 1080), "virtio": (1280, 800)}


class BootFailure(Exception):
    pass


def fail(message):
    raise BootFailure(message)


def pixel(screen, x, y):
    width, _, rgb = screen
    i = (y * width + x) * 3
    return tuple(rgb[i:i + 3])


def fills_screen(screen):
    """Amber on the left, and green on the right or the white setup card over it, to every
    edge."""
    width, height, _ = screen
    left = [(2, 2), (2, height - 3), (width // 2 - 3, height // 2)]
    right = [(width - 3, 2), (width - 3, height - 3), (width // 2 + 3, height // 2)]
    return all(pixel(screen, x, y) == AMBER for x, y in left) and \
        len({pixel(screen, x, y) for x, y in right}) == 1 and pixel(screen, *right[0]) in (GREEN, WHITE)


def left_list_marks(screen):
    """How many pixels of the left panel's list, below its header, are not amber."""
    width, height, _ = screen
    return sum(1 for y in range(height // 8, height - 8, 2) for x in range(24, width // 2 - 24, 2)
               if pixel(screen, x, y) != AMBER)


def tallest_mark(screen):
    """The height of the tallest run of rows in the left panel's list, below the header's rule
    (the first row marked across the panel), that hold pixels other than amber: the entries'
    digits."""
    width, height, _ = screen
    columns = range(24, width // 2 - 24, 2)

    def marks(y):
        return sum(1 for x in columns if pixel(screen, x, y) != AMBER)

    y = next(y for y in range(height // 2) if marks(y) > len(columns) * 9 // 10)
    while marks(y):
        y += 1
    tallest = run = 0
    for y in range(y, height - 8):
        run = run + 1 if marks(y) else 0
        tallest = max(tallest, run)
    return tallest


def qr_text(machine, name):
    """What the QR code on the last screen NAME.ppm says, or None."""
    ppm = os.path.join(machine.work, name + ".ppm")
    png = to_png(ppm)
    found = subprocess.run(["zbarimg", "--raw", "-q", png], capture_output=True, text=True)
    return found.stdout.strip() or None


def wait_for(machine, what, condition, timeout, name):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        screen = machine.screen(name)
        if condition(screen):
            return screen
        time.sleep(1)
    fail(f"{what} not within {timeout} s (last screen: {name}.ppm); serial log: "
         + open(os.path.join(machine.work, "serial.log"), errors="replace").read()[-3000:])


def to_png(ppm):
    png = ppm[:-4] + ".png"
    subprocess.run(["convert", ppm, png], check=True)
    return png


def post(machine, path, body, token=None):
    headers = {"Content-Type": "application/json"}
    if token:
        headers["Authorization"] = f"Bearer {token}"
    request = urllib.request.Request(f"http://127.0.0.1:{machine.port}{path}",
                                     data=json.dumps(body).encode(), headers=headers)
    with urllib.request.urlopen(request, timeout=60) as answer:
        if answer.status // 100 != 2:
            fail(f"POST {path}: HTTP {answer.status}")
        return json.loads(answer.read() or b"{}")


def get(machine, path, token):
    request = urllib.request.Request(f"http://127.0.0.1:{machine.port}{path}",
                                     headers={"Authorization": f"Bearer {token}"})
    with urllib.request.urlopen(request, timeout=60) as answer:
        return json.loads(answer.read())


def board_on_screen(machine, what, timeout):
    wait_for(machine, what, fills_screen, timeout, "board")


def boot(image, vga, work, say, updates=None):
    os.makedirs(work, exist_ok=True)
    disk = os.path.join(work, "disk.img")
    # The image as built, on a disk larger than it, as on a real machine.
    subprocess.run(["cp", "--sparse=always", image, disk], check=True)
    os.truncate(disk, DISK_BYTES)

    def power_on(stick=None):
        for socket_file in ("qmp.sock", "serial.sock"):
            if os.path.exists(os.path.join(work, socket_file)):
                os.remove(os.path.join(work, socket_file))
        return Machine(disk, vga, work, resolution=RESOLUTIONS[vga], stick=stick)

    machine = power_on()
    try:
        token = walk(machine, (DISK_BYTES - os.path.getsize(image)) >> 20, say)
        if updates:
            machine = Life(machine, power_on, token, updates, disk, board_on_screen, say).walk()
    finally:
        machine.stop()


def board_back(machine, how, old_pid, before, say):
    """After HOW was done to the board OLD_PID: a new board process, then its panels and the
    order on the screen again; the seconds that took."""
    gone = machine.seconds()
    deadline = time.monotonic() + 90
    while True:
        status, new_pid = machine.run("pidof order-board || true")
        if new_pid.strip() and new_pid.strip() != old_pid:
            break
        if time.monotonic() > deadline:
            fail(f"no new board within 90 s of {how}")
        time.sleep(0.5)
    wait_for(machine, f"the board back after {how} with its order",
             lambda s: fills_screen(s) and left_list_marks(s) > before + 50, 90, "back")
    back = machine.seconds() - gone
    say(f"after {how} the board was back on screen {back:.1f} s later")
    return back


def walk(machine, data_mib, say):
    screen = wait_for(machine, "the board filling the screen", fills_screen, 420, "first")
    first_frame = machine.seconds()
    width, height, _ = screen
    say(f"the board fills the {width} x {height} screen {first_frame:.0f} s after power-on")
    to_png(os.path.join(machine.work, "first.ppm"))

    # A new machine opens pairing: the card's code leads to the staff page with a one-time code.
    url = None
    deadline = time.monotonic() + 120
    while not url and time.monotonic() < deadline:
        machine.screen("card")
        url = qr_text(machine, "card")
        time.sleep(0 if url else 1)
    if not url:
        fail("no setup card whose QR code can be read within 120 s of the first frame")
    say(f"the setup card is on screen {machine.seconds():.0f} s after power-on; its code reads {url}")
    found = re.fullmatch(r"http://[0-9.]+:8080/#code=([A-Za-z0-9_-]{22,})", url)
    if not found:
        fail(f"the setup card's code is not the staff page with a one-time code: {url}")

    machine.wait_for_shell(120)
    status, settings = machine.run("cat /boot/efi/order-board-status.txt")
    if status != 0 or settings.strip() != "order-board.txt applied":
        fail(f"order-board-status.txt: {settings}")
    status, grown = machine.run("df -B1M --output=size /data | tail -1")
    if status != 0 or int(grown) < data_mib * 8 // 10:
        fail(f"the data partition has {grown.strip()} MiB of the {data_mib} MiB that the slots leave")
    status, renderer = machine.run("tr '\\0' '\\n' < /proc/$(pidof cage)/environ | grep ^WLR_RENDERER=")
    say(f"data partition grown to {int(grown)} MiB; cage runs with {renderer.strip()};"
        f" order-board-status.txt: {settings.strip()}")

    # The tablet's part, through the forwarded port: pair with the code, then add an order.
    paired = machine.seconds()
    token = post(machine, "/api/v1/devices", {"code": found.group(1), "name": "Kitchen tablet"})["token"]
    wait_for(machine, "the setup card gone after pairing", lambda s: qr_text(machine, "paired") is None,
             30, "paired")
    say(f"paired with the card's code; the card left the screen {machine.seconds() - paired:.1f} s later")
    # The token that the first boot made is nobody's, so no device stands for it.
    names = [device["name"] for device in get(machine, "/api/v1/devices", token)["devices"]]
    if names != ["Kitchen tablet"]:
        fail(f"the Devices tab lists {names}, not only the tablet")
    # The Board tab reads the board's own file, which order-board.txt's lines go to.
    board_conf = "/etc/order-board-appliance/order-board/order-board.conf"
    machine.run(f"cp {board_conf} /run/board.conf && echo preparing-label=Preparing >> {board_conf}")
    from_file = get(machine, "/api/v1/settings/board-config", token)
    machine.run(f"cp /run/board.conf {board_conf}")
    # scale = auto is the appliance's own default, in the same file.
    if from_file != {"preparing-label": "Preparing", "scale": "auto"}:
        fail(f"the Board tab reads {from_file} from the board's own file")
    before = left_list_marks(machine.screen("paired"))
    added = machine.seconds()
    post(machine, "/api/v1/orders", {"number": "A17"}, token)
    wait_for(machine, "the new order on screen",
             lambda s: fills_screen(s) and left_list_marks(s) > before + 50, 60, "order")
    say(f"the order added with the paired device's token is on screen {machine.seconds() - added:.1f} s later")
    to_png(os.path.join(machine.work, "order.ppm"))
    # scale = auto: 49 px of a 720 px window at scale 1 is 6.8% of it, at any height.
    digits = tallest_mark(machine.screen("order"))
    say(f"the order's digits are {digits} px tall, {100 * digits / height:.1f}% of the {height} px screen")
    if not 0.062 <= digits / height <= 0.072:
        fail(f"digits {digits} px tall on a {height} px screen: not scaled with the screen")

    status, analyze = machine.run("systemd-analyze")
    say(f"systemd-analyze: {' '.join(analyze.split())}")
    # What free calls used (total less available); the image has no procps.
    status, memory = machine.run("awk '/^MemTotal:/ {t = $2} /^MemAvailable:/ {a = $2} "
                                 "END {print int(t / 1024), int((t - a) / 1024)}' /proc/meminfo")
    status, pss = machine.run("for p in $(pidof cage) $(pidof order-board); do "
                              "awk '/^Pss:/ {print $2}' /proc/$p/smaps_rollup; done")
    pss_kib = sum(int(v) for v in pss.split())
    total, used = memory.split()
    say(f"idle memory: {used} MiB used of {total} MiB; cage + board PSS {pss_kib * 1024 / 1e6:.1f} MB")

    status, pid = machine.run("pidof order-board")
    machine.run(f"kill -9 {pid.strip()}")
    board_back(machine, "kill -9", pid.strip(), before, say)
    # A board whose event loop stops pings the watchdog no more: systemd starts it again.
    status, pid = machine.run("pidof order-board")
    machine.run(f"kill -STOP {pid.strip()}")
    if board_back(machine, "SIGSTOP", pid.strip(), before, say) > 60:
        fail("the watchdog took over a minute to bring back a stopped board")
    # A frozen cage keeps the old frame while the board pings on: the session's watch restarts
    # both, and the order added meanwhile shows.
    status, pid = machine.run("pidof order-board")
    before = left_list_marks(machine.screen("before-frozen"))
    machine.run("kill -STOP $(pidof cage)")
    post(machine, "/api/v1/orders", {"number": "88"}, token)
    if board_back(machine, "SIGSTOP of cage", pid.strip(), before, say) > 30:
        fail("a frozen cage was not restarted within 30 s")
    status, said = machine.run("journalctl -b -t order-board --no-pager -o cat | grep -c 'cage did not answer'")
    if said.strip() != "1":
        fail(f"not one journal line saying why cage was restarted: {said.strip()}")
    return token


class Updates:
    """The broken 2.0.0 and the good 3.0.0, built from the first build's root file system while
    the first boots run; called, waits for them. With a given image, those beside it."""

    def __init__(self, source, out, built=None):
        self.paths = {}
        self.failure = None
        if built:
            self.builder = threading.Thread(target=lambda: None)
            self.paths = {"broken": os.path.join(built, "order-board-2.0.0-amd64.update"),
                          "good": os.path.join(built, "order-board-3.0.0-amd64.update")}
        else:
            self.builder = threading.Thread(target=self.build, args=(source, out))
        self.builder.start()

    def build(self, source, out):
        try:
            for kind, version, extra in (("broken", "2.0.0", {"ORDER_BOARD_BROKEN_BOARD": "1"}),
                                         ("good", "3.0.0", {})):
                started = time.monotonic()
                subprocess.run([os.path.join(source, "scripts", "build-image.sh"), out], check=True,
                               stdout=subprocess.DEVNULL,
                               env=dict(os.environ, ORDER_BOARD_VERSION=version, IMAGE="0",
                                        ORDER_BOARD_PACKAGES_BUILD=os.path.join(out, "packages-next"), **extra))
                self.paths[kind] = os.path.join(out, f"order-board-{version}-amd64.update")
                print(f"the {kind} {version} update built in {time.monotonic() - started:.0f} s", flush=True)
        except (OSError, subprocess.CalledProcessError) as e:
            self.failure = e

    def __call__(self):
        self.builder.join()
        if self.failure:
            raise self.failure
        return self.paths


def main():
    source, out = sys.argv[1], os.path.abspath(sys.argv[2])
    image = os.environ.get("ORDER_BOARD_IMAGE")
    if not image:
        started = time.monotonic()
        # The box's first version; its updates are 2.0.0 and 3.0.0.
        subprocess.run([os.path.join(source, "scripts", "build-image.sh"), out], check=True,
                       env=dict(os.environ, ORDER_BOARD_VERSION="1.0.0"))
        image = sorted(glob.glob(os.path.join(out, "order-board-*-amd64.img")))[-1]
        print(f"image built in {time.monotonic() - started:.0f} s")
    shots = os.path.join(out, "boot-test")
    shutil.rmtree(shots, ignore_errors=True)
    updates = Updates(source, out, os.path.dirname(image) if os.environ.get("ORDER_BOARD_IMAGE") else None)
    # One machine per core: each TCG guest is mostly one busy thread.
    failures = []

    def one(vga):
        try:
            boot(image, vga, os.path.join(shots, vga), lambda line: print(f"[{vga}] {line}", flush=True),
                 updates if vga == "virtio" else None)
        except (BootFailure, LifeFailure, OSError, RuntimeError, ValueError, TimeoutError,
                subprocess.CalledProcessError) as e:
            failures.append(f"[{vga}] {e}")

    machines = [threading.Thread(target=one, args=(vga,)) for vga in ("virtio", "std")]
    for machine in machines:
        machine.start()
    for machine in machines:
        machine.join()
    if failures:
        print("FAIL: " + "\n".join(failures), file=sys.stderr)
        sys.exit(1)
    print("boot test passed")

if __name__ == "__main__":
    main()
