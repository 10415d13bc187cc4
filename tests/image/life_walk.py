"""The box's life on one machine, after the first boot's walk: updates through the staff
page's routes with the paired tablet's token and from a USB stick (a tampered one refused by
both, a broken 2.0.0 sent, tried and rolled back with its reason, a good 3.0.0 from a stick
kept with the queue and the paired tablet), the plug pulled in the middle of an installation
and at random moments after it; the board back each time, no acknowledged order lost, and
every file system clean at the end."""
import json
import os
import random
import subprocess
import tempfile
import threading
import time
import urllib.error
import urllib.request

UPDATE = "/usr/libexec/order-board-image/order-board-update"


class LifeFailure(Exception):
    pass


def fail(message):
    raise LifeFailure(message)


def make_stick(path, files):
    """A FAT stick image at PATH holding FILES ({name on the stick: file here})."""
    size = sum(os.path.getsize(f) for f in files.values()) // 1024 + 65536
    if os.path.exists(path):
        os.remove(path)
    subprocess.run(["mkfs.vfat", "-F", "32", "-n", "STICK", "-C", path, str(size)],
                   check=True, stdout=subprocess.DEVNULL)
    for name, source in files.items():
        subprocess.run(["mcopy", "-i", path, source, f"::/{name}"], check=True)
    return path


def stick_files(path):
    names = subprocess.run(["mdir", "-b", "-i", path, "::/"], capture_output=True, text=True, check=True)
    return sorted(os.path.basename(n) for n in names.stdout.split())


def stick_text(path, name):
    return subprocess.run(["mtype", "-i", path, f"::/{name}"], capture_output=True, text=True,
                          check=True).stdout.strip()


def tampered_copy(source, path):
    """SOURCE with one byte changed in the middle of its system image."""
    subprocess.run(["cp", "--sparse=always", source, path], check=True)
    with open(path, "r+b") as f:
        f.seek(os.path.getsize(path) // 2)
        byte = f.read(1)
        f.seek(-1, os.SEEK_CUR)
        f.write(bytes([byte[0] ^ 0x55]))


def shell(machine, command, timeout=60):
    status, output = machine.run(command, timeout)
    if status != 0:
        fail(f"{command}: exit {status}: {output}")
    return output


def update_status(machine):
    return json.loads(shell(machine, f"{UPDATE} status"))


def request(machine, method, path, body=None, token=None, timeout=30):
    headers = {"Content-Type": "application/json"}
    if token:
        headers["Authorization"] = f"Bearer {token}"
    data = json.dumps(body).encode() if body is not None else None
    call = urllib.request.Request(f"http://127.0.0.1:{machine.port}{path}", data=data,
                                  headers=headers, method=method)
    with urllib.request.urlopen(call, timeout=timeout) as answer:
        return answer.status, json.loads(answer.read() or b"{}")


def upload(machine, path, token, timeout=600):
    """POST /api/v1/system/update with the file at PATH as the body: the status and the answer."""
    with open(path, "rb") as body:
        call = urllib.request.Request(f"http://127.0.0.1:{machine.port}/api/v1/system/update", data=body,
                                      method="POST", headers={
                                          "Content-Type": "application/octet-stream",
                                          "Content-Length": str(os.path.getsize(path)),
                                          "Authorization": f"Bearer {token}"})
        try:
            with urllib.request.urlopen(call, timeout=timeout) as answer:
                return answer.status, json.loads(answer.read() or b"{}")
        except urllib.error.HTTPError as refused:
            return refused.code, json.loads(refused.read() or b"{}")


def numbers_in(queue):
    """The order numbers that GET /api/v1/queue holds, prepared or ready."""
    return {item if isinstance(item, str) else item.get("number")
            for state in ("wait", "done") for item in queue.get(state, [])}


class Life:
    def __init__(self, machine, power_on, token, updates, disk, board_on_screen, say):
        self.machine = machine
        self.power_on = power_on
        self.token = token
        self.updates = updates
        self.disk = disk
        self.board_on_screen = board_on_screen
        self.say = say
        self.acknowledged = {"A17"}
        # The (slot, version) that must be running once the board is back.
        self.running = None
        seed = int(os.environ.get("ORDER_BOARD_TEST_SEED", time.time_ns() % 100000))
        self.random = random.Random(seed)
        say(f"the plug is pulled at moments drawn with seed {seed} (ORDER_BOARD_TEST_SEED)")

    def picture(self, name):
        self.machine.screen(name)
        subprocess.run(["convert", os.path.join(self.machine.work, name + ".ppm"),
                        os.path.join(self.machine.work, name + ".png")], check=True)

    def wait_system(self, what, condition, timeout, stick=None):
        """Polls GET /api/v1/system until CONDITION holds, powering the machine on again each
        time it restarts by itself (with STICK still in): the number of those restarts."""
        deadline = time.monotonic() + timeout
        last = None
        restarts = 0
        while time.monotonic() < deadline:
            if self.machine.ended():
                self.machine.stop()
                self.machine = self.power_on(stick)
                restarts += 1
            try:
                _, last = request(self.machine, "GET", "/api/v1/system", token=self.token, timeout=10)
                if condition(last):
                    return last, restarts
            except (OSError, urllib.error.URLError, ValueError):
                pass
            time.sleep(3)
        fail(f"{what} not within {timeout} s, after {restarts} restarts; last answer: {last}")

    def queue_kept(self, when):
        status, queue = request(self.machine, "GET", "/api/v1/queue")
        missing = self.acknowledged - numbers_in(queue)
        if missing:
            fail(f"{when}: acknowledged orders lost: {sorted(missing)}")

    def board_back(self, when, timeout=420):
        """The board on the screen and the queue whole; the seconds from power-on."""
        self.board_on_screen(self.machine, when, timeout)
        back = self.machine.seconds()
        self.machine.wait_for_shell(120)
        self.queue_kept(when)
        if self.running:
            _, system = request(self.machine, "GET", "/api/v1/system", token=self.token)
            if (system["slot"], system["version"]) != self.running:
                fail(f"{when}: system {system['slot']} runs {system['version']}, not {self.running}")
        return back

    def install_from_stick(self, name, update, wait=False):
        """The stick service does at start what it does here: check, install, restart."""
        stick = make_stick(os.path.join(self.machine.work, f"stick-{name}.img"), {name: update})
        self.machine.plug_stick(stick)
        shell(self.machine, "until lsblk -lnpo NAME,FSTYPE | grep -q '^/dev/sd.* vfat'; do sleep 0.5; done;"
              " systemctl start " + ("" if wait else "--no-block ")
              + "order-board-install-from-media.service", 300)
        return stick

    def pull_plug_and_power_on(self, stick=None, worker=None, stop=None):
        self.machine.pull_plug()
        if worker:
            stop.set()
            worker.join()
        self.machine.stop()
        self.machine = self.power_on(stick)

    def walk(self):
        updates = self.updates()
        self.refuse_tampered(updates["good"])
        self.roll_back(updates["broken"])
        self.keep_good(updates["good"])
        self.pull_plug_at_random()
        self.check_file_systems()
        return self.machine

    def refuse_tampered(self, good):
        tampered = os.path.join(self.machine.work, "tampered.update")
        tampered_copy(good, tampered)
        stick = self.install_from_stick("order-board-3.0.0-amd64.update", tampered, wait=True)
        self.machine.pull_stick()
        files = stick_files(stick)
        if files != ["order-board-3.0.0-amd64.refused", "order-board-3.0.0-amd64.txt"]:
            fail(f"the tampered update's stick holds {files}")
        why = stick_text(stick, "order-board-3.0.0-amd64.txt")
        if why != "the file is damaged":
            fail(f"the tampered update was refused because: {why}")
        answer, body = upload(self.machine, tampered, self.token)
        if answer != 422 or body.get("error") != "the file is damaged":
            fail(f"the tampered update sent to the service: HTTP {answer} {body}")
        state = update_status(self.machine)["update"]["state"]
        if state != "none":
            fail(f"after the tampered update the state is {state}")
        self.picture("life-tampered-refused")
        self.say(f"a tampered update on a stick and one sent to the service are refused: {why}")
        os.remove(tampered)

    def roll_back(self, broken):
        """Sent as the System tab sends it, with the tablet's token, then restarted into."""
        started = time.monotonic()
        answer, body = upload(self.machine, broken, self.token)
        if answer != 202:
            fail(f"the broken 2.0.0 sent to the service: HTTP {answer} {body}")
        deadline = time.monotonic() + 600
        while True:
            _, system = request(self.machine, "GET", "/api/v1/system", token=self.token)
            if system["update"]["state"] == "installed":
                break
            if system["update"]["state"] != "installing" or time.monotonic() > deadline:
                fail(f"the broken 2.0.0 was not installed: {system}")
            time.sleep(2)
        answer, _ = request(self.machine, "POST", "/api/v1/system/restart", token=self.token)
        if answer != 202:
            fail(f"restart asked through the service: HTTP {answer}")
        system, restarts = self.wait_system(
            "the broken 2.0.0 rolled back",
            lambda s: s["slot"] == "A" and s["update"]["state"] == "rolled-back", 1500)
        shown = system["update"]
        if (shown["version"], shown["reason"]) != ("2.0.0", "the board did not start"):
            fail(f"after the rollback the System tab's route says {system}")
        self.board_back("the board after the rollback")
        engine = update_status(self.machine)
        if (engine["slot"], engine["update"]["state"]) != ("A", "rolled-back"):
            fail(f"after the rollback the engine says {engine}")
        self.picture("life-rolled-back")
        self.say(f"the broken 2.0.0 was sent, installed, tried and rolled back in {time.monotonic() - started:.0f} s"
                 f" and {restarts} restarts: {shown['reason']}; the queue kept")

    def keep_good(self, good):
        started = time.monotonic()
        stick = self.install_from_stick("order-board-3.0.0-amd64.update", good)
        # RAUC's service and its client: the installation has begun.
        shell(self.machine, 'until [ "$(pidof rauc | wc -w)" -ge 2 ]; do sleep 0.5; done', 300)
        time.sleep(self.random.uniform(2, 20))
        self.pull_plug_and_power_on(stick)
        self.say("the plug pulled in the middle of the installation; the stick left in")
        status, restarts = self.wait_system("3.0.0 installed at start",
                                            lambda s: s["slot"] == "B" and s["version"] == "3.0.0", 1500, stick)
        back = self.board_back("the board on 3.0.0")
        # Approved, so that the pulls to come cannot spend its tries.
        shell(self.machine, "while grub-editenv /data/boot/grubenv list | grep -q '^B_TRIES='; do sleep 1; done", 240)
        self.picture("life-3.0.0")
        if status["update"]["state"] != "none":
            fail(f"3.0.0 runs, but the state is {status['update']}")
        if stick_files(stick) != ["order-board-3.0.0-amd64.installed"]:
            fail(f"the good update's stick holds {stick_files(stick)}")
        answer, _ = request(self.machine, "POST", "/api/v1/orders", {"number": "B2"}, self.token)
        self.acknowledged.add("B2")
        self.running = ("B", "3.0.0")
        self.say(f"3.0.0 runs on system B, approved, {time.monotonic() - started:.0f} s after its first installation"
                 f" began and {restarts} restarts"
                 f" (the board {back:.0f} s after its last power-on); the queue kept, the tablet's token works"
                 f" (HTTP {answer})")

    def busy(self, moment, stop):
        """Orders added, or settings saved, until STOP: what the plug interrupts."""
        n = 0
        while not stop.is_set():
            n += 1
            try:
                if moment == "orders":
                    number = f"P{len(self.acknowledged)}-{n}"
                    request(self.machine, "POST", "/api/v1/orders", {"number": number}, self.token, timeout=5)
                    self.acknowledged.add(number)
                else:
                    request(self.machine, "PUT", "/api/v1/settings", {"ready-label": f"Ready {n}"},
                            self.token, timeout=5)
            except (OSError, urllib.error.URLError, ValueError):
                time.sleep(0.2)

    def pull_plug_at_random(self):
        # Each pull during start-up is followed by one that waits for the board first.
        for number, moment in enumerate(["start-up", "orders", "start-up", "settings", "orders"], start=2):
            worker = stop = None
            if moment == "start-up":
                wait = self.random.uniform(5, 40)
                time.sleep(max(0, wait - self.machine.seconds()))
                self.say(f"pull {number}: {wait:.0f} s after power-on, during start-up")
            else:
                back = self.board_back(f"the board before pull {number}")
                stop = threading.Event()
                worker = threading.Thread(target=self.busy, args=(moment, stop))
                worker.start()
                wait = self.random.uniform(0.5, 5)
                time.sleep(wait)
                doing = {"orders": "orders were being added", "settings": "settings were being saved"}[moment]
                self.say(f"pull {number}: while {doing}, {wait:.1f} s in"
                         f" (the board was back {back:.0f} s after power-on)")
            self.pull_plug_and_power_on(worker=worker, stop=stop)
        back = self.board_back("the board after the last pull")
        self.picture("life-end")
        self.say(f"after the last pull the board was back {back:.0f} s after power-on;"
                 f" all {len(self.acknowledged)} acknowledged orders are in the queue")

    def check_file_systems(self):
        """Shut down cleanly, then every partition of the disk checked from here."""
        self.machine.run("systemctl poweroff", timeout=10)
        self.machine.process.wait(120)
        self.machine.stop()
        table = json.loads(subprocess.run(["sfdisk", "-J", self.disk], capture_output=True, text=True,
                                          check=True).stdout)["partitiontable"]
        checked = []
        with tempfile.TemporaryDirectory(dir=os.path.dirname(self.disk)) as work:
            for part in table["partitions"]:
                copy = os.path.join(work, "part")
                subprocess.run(["dd", f"if={self.disk}", f"of={copy}", "bs=4M", f"skip={part['start'] * 512}",
                                f"count={part['size'] * 512}", "iflag=skip_bytes,count_bytes", "conv=sparse",
                                "status=none"], check=True)
                kind = subprocess.run(["blkid", "-p", "-o", "value", "-s", "TYPE", copy], capture_output=True,
                                      text=True).stdout.strip()
                if kind == "ext4":
                    check = ["e2fsck", "-fn", copy]
                elif kind == "vfat":
                    check = ["fsck.vfat", "-n", copy]
                else:
                    fail(f"partition {part['name']} holds {kind or 'nothing'}")
                result = subprocess.run(check, capture_output=True, text=True)
                if result.returncode != 0:
                    fail(f"{' '.join(check[:2])} on {part['name']}: {result.stdout}{result.stderr}")
                checked.append(f"{part['name']} ({kind})")
                os.remove(copy)
        self.say(f"clean after the pulls: {', '.join(checked)}")
