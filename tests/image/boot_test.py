#!/usr/bin/env python3
"""boot_test.py SOURCE_DIR OUT_DIR: builds the image with scripts/build-image.sh OUT_DIR and
boots it as a new user would, under QEMU with UEFI firmware and no KVM, once with each kind
of simple graphics (-vga std, -vga virtio), on a disk larger than the image. The board must
fill the screen from the real DRM device and logind's seat; an order added through the
forwarded port with the machine's own token shows on it; after kill -9 of the board it is
back; the root file system has grown to the disk; the settings file's outcome is written
beside it. Prints the times from power-on and what systemd-analyze and free say inside.
ORDER_BOARD_IMAGE=PATH boots that image instead of building one; the screens are kept in
OUT_DIR/boot-test."""
import glob
import json
import os
import shutil
import subprocess
import sys
import time
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from qemu_machine import Machine  # noqa: E402

AMBER = (255, 193, 7)
GREEN = (76, 175, 80)
DISK_BYTES = 4 << 30


def fail(message):
    print(f"FAIL: {message}", file=sys.stderr)
    sys.exit(1)


def pixel(screen, x, y):
    width, _, rgb = screen
    i = (y * width + x) * 3
    return tuple(rgb[i:i + 3])


def fills_screen(screen):
    """Amber on the left, green on the right, to every edge."""
    width, height, _ = screen
    left = [(2, 2), (2, height - 3), (width // 2 - 3, height // 2)]
    right = [(width - 3, 2), (width - 3, height - 3), (width // 2 + 3, height // 2)]
    return all(pixel(screen, x, y) == AMBER for x, y in left) and \
        all(pixel(screen, x, y) == GREEN for x, y in right)


def left_list_marks(screen):
    """How many pixels of the left panel's list, below its header, are not amber."""
    width, height, _ = screen
    return sum(1 for y in range(height // 8, height - 8, 2) for x in range(24, width // 2 - 24, 2)
               if pixel(screen, x, y) != AMBER)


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
    subprocess.run(["convert", ppm, ppm[:-4] + ".png"], check=True)


def boot(image, vga, work):
    os.makedirs(work, exist_ok=True)
    disk = os.path.join(work, "disk.img")
    # The image as built, on a disk larger than it, as on a real machine.
    subprocess.run(["cp", "--sparse=always", image, disk], check=True)
    os.truncate(disk, DISK_BYTES)
    machine = Machine(disk, vga, work)
    try:
        walk(machine, vga, work)
    finally:
        machine.stop()


def walk(machine, vga, work):
    screen = wait_for(machine, "the board filling the screen", fills_screen, 420, "first")
    first_frame = machine.seconds()
    width, height, _ = screen
    print(f"[{vga}] the board fills the {width} x {height} screen {first_frame:.0f} s after power-on")
    to_png(os.path.join(work, "first.ppm"))

    machine.wait_for_shell(120)
    status, settings = machine.run("cat /boot/efi/order-board-status.txt")
    if status != 0 or settings.strip() != "order-board.txt applied":
        fail(f"[{vga}] order-board-status.txt: {settings}")
    status, grown = machine.run("df -B1M --output=size / | tail -1")
    if status != 0 or int(grown) < (DISK_BYTES >> 20) * 8 // 10:
        fail(f"[{vga}] the root file system has {grown.strip()} MiB of a {DISK_BYTES >> 20} MiB disk")
    status, renderer = machine.run("tr '\\0' '\\n' < /proc/$(pidof cage)/environ | grep ^WLR_RENDERER=")
    print(f"[{vga}] root file system grown to {int(grown)} MiB; cage runs with {renderer.strip()};"
          f" order-board-status.txt: {settings.strip()}")

    status, token = machine.run("cat /var/lib/queue-service/token")
    if status != 0:
        fail(f"[{vga}] no token: {token}")
    before = left_list_marks(screen)
    request = urllib.request.Request(
        f"http://127.0.0.1:{machine.port}/api/v1/orders", data=json.dumps({"number": "A17"}).encode(),
        headers={"Content-Type": "application/json", "Authorization": f"Bearer {token.strip()}"})
    added = machine.seconds()
    with urllib.request.urlopen(request, timeout=60) as answer:
        if answer.status // 100 != 2:
            fail(f"[{vga}] adding an order: HTTP {answer.status}")
    wait_for(machine, "the new order on screen",
             lambda s: fills_screen(s) and left_list_marks(s) > before + 50, 60, "order")
    print(f"[{vga}] the order added through the forwarded port is on screen"
          f" {machine.seconds() - added:.1f} s later")
    to_png(os.path.join(work, "order.ppm"))

    status, analyze = machine.run("systemd-analyze")
    print(f"[{vga}] systemd-analyze: {' '.join(analyze.split())}")
    # What free calls used (total less available); the image has no procps.
    status, memory = machine.run("awk '/^MemTotal:/ {t = $2} /^MemAvailable:/ {a = $2} "
                                 "END {print int(t / 1024), int((t - a) / 1024)}' /proc/meminfo")
    status, pss = machine.run("for p in $(pidof cage) $(pidof order-board); do "
                              "awk '/^Pss:/ {print $2}' /proc/$p/smaps_rollup; done")
    pss_kib = sum(int(v) for v in pss.split())
    total, used = memory.split()
    print(f"[{vga}] idle memory: {used} MiB used of {total} MiB; cage + board PSS {pss_kib // 1024} MiB")

    status, old_pid = machine.run("pidof order-board")
    status, killed = machine.run(f"kill -9 {old_pid.strip()}")
    gone = machine.seconds()
    if status != 0:
        fail(f"[{vga}] kill -9 of the board: {killed}")
    # A new board process, then its panels and the order on the screen again.
    deadline = time.monotonic() + 60
    while True:
        status, new_pid = machine.run("pidof order-board || true")
        if new_pid.strip() and new_pid.strip() != old_pid.strip():
            break
        if time.monotonic() > deadline:
            fail(f"[{vga}] no new board within 60 s of kill -9")
        time.sleep(0.5)
    wait_for(machine, "the board back after kill -9 with its order",
             lambda s: fills_screen(s) and left_list_marks(s) > before + 50, 60, "back")
    print(f"[{vga}] after kill -9 the board was back on screen {machine.seconds() - gone:.1f} s later")
    to_png(os.path.join(work, "back.ppm"))


def main():
    source, out = sys.argv[1], os.path.abspath(sys.argv[2])
    image = os.environ.get("ORDER_BOARD_IMAGE")
    if not image:
        started = time.monotonic()
        subprocess.run([os.path.join(source, "scripts", "build-image.sh"), out], check=True)
        image = sorted(glob.glob(os.path.join(out, "order-board-*-amd64.img")))[-1]
        print(f"image built in {time.monotonic() - started:.0f} s")
    shots = os.path.join(out, "boot-test")
    shutil.rmtree(shots, ignore_errors=True)
    for vga in ("virtio", "std"):
        boot(image, vga, os.path.join(shots, vga))
    print("boot test passed")


if __name__ == "__main__":
    main()
