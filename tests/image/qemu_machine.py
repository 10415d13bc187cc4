"""A virtual machine under QEMU for the image's boot test: UEFI firmware, the disk, one
forwarded port for the queue service and nothing else on the network, QMP for the screen and
USB sticks, and the serial console for a root shell. A restart of the guest ends QEMU, and
whoever runs the machine powers it on again: under TCG, each warm reset made the firmware
slower to start (3 s, then 7, 16, 29, 54 s), and once it never got past it."""
import json
import os
import re
import shutil
import socket
import subprocess
import tempfile
import time

OVMF_CODE = "/usr/share/OVMF/OVMF_CODE_4M.fd"
OVMF_VARS = "/usr/share/OVMF/OVMF_VARS_4M.fd"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def read_ppm(path):
    """(width, height, rgb bytes) of a binary PPM, as QMP screendump writes it."""
    with open(path, "rb") as f:
        data = f.read()
    fields = re.match(rb"P6\s+(\d+)\s+(\d+)\s+(\d+)\s", data)
    if not fields:
        raise ValueError(f"{path} is not a binary PPM")
    width, height = int(fields.group(1)), int(fields.group(2))
    return width, height, data[fields.end():]


class Machine:
    def __init__(self, disk, vga, work, resolution=(1280, 800), memory_mib=1024, stick=None):
        self.work = work
        self.port = free_port()
        vars_file = os.path.join(work, "OVMF_VARS.fd")
        shutil.copy(OVMF_VARS, vars_file)
        self.qmp_path = os.path.join(work, "qmp.sock")
        self.serial_path = os.path.join(work, "serial.sock")
        self.serial_log = open(os.path.join(work, "serial.log"), "ab")
        device = {"std": "VGA", "virtio": "virtio-vga"}[vga]
        command = [
            "qemu-system-x86_64", "-machine", "q35", "-accel", "tcg", "-smp", "2",
            "-m", str(memory_mib), "-display", "none", "-no-user-config", "-nodefaults", "-no-reboot",
            "-drive", f"if=pflash,format=raw,readonly=on,file={OVMF_CODE}",
            "-drive", f"if=pflash,format=raw,file={vars_file}",
            "-drive", f"if=virtio,format=raw,file={disk}",
            "-vga", vga,
            "-global", f"{device}.xres={resolution[0]}", "-global", f"{device}.yres={resolution[1]}",
            # The guest reaches nothing; only the queue service's port comes in, on loopback.
            "-netdev", f"user,id=net,restrict=on,hostfwd=tcp:127.0.0.1:{self.port}-:8080",
            "-device", "virtio-net-pci,netdev=net",
            "-chardev", f"socket,id=serial,path={self.serial_path},server=on,wait=off",
            "-serial", "chardev:serial",
            "-qmp", f"unix:{self.qmp_path},server=on,wait=off",
            "-device", "qemu-xhci,id=usb",
        ]
        if stick:
            command += ["-drive", f"if=none,id=stick,format=raw,file={stick}",
                        "-device", "usb-storage,bus=usb.0,drive=stick,id=stick-device"]
        self.started = time.monotonic()
        self.process = subprocess.Popen(command, stdout=subprocess.DEVNULL,
                                        stderr=open(os.path.join(work, "qemu.log"), "wb"))
        self.qmp = self._connect(self.qmp_path)
        self.qmp_file = self.qmp.makefile("rwb")
        self.qmp_file.readline()  # the greeting
        self.command("qmp_capabilities")
        self.serial = self._connect(self.serial_path)
        self.serial.setblocking(False)
        self.serial_buffer = b""

    def _connect(self, path):
        for _ in range(300):
            try:
                s = socket.socket(socket.AF_UNIX)
                s.connect(path)
                return s
            except OSError:
                s.close()
                if self.process.poll() is not None:
                    raise RuntimeError("QEMU ended: " + open(os.path.join(self.work, "qemu.log")).read())
                time.sleep(0.1)
        raise RuntimeError(f"no QEMU socket {path}")

    def ended(self):
        """Whether the guest has restarted or powered off, which ends QEMU."""
        return self.process.poll() is not None

    def seconds(self):
        return time.monotonic() - self.started

    def command(self, name, **arguments):
        self.qmp_file.write(json.dumps({"execute": name, "arguments": arguments}).encode() + b"\n")
        self.qmp_file.flush()
        while True:
            answer = json.loads(self.qmp_file.readline())
            if "return" in answer:
                return answer["return"]
            if "error" in answer:
                raise RuntimeError(f"QMP {name}: {answer['error']}")

    def plug_stick(self, path):
        """A USB stick with the disk image PATH, plugged in while the machine runs."""
        self.command("blockdev-add", driver="raw", **{"node-name": "stick"},
                     file={"driver": "file", "filename": path})
        self.command("device_add", driver="usb-storage", bus="usb.0", drive="stick", id="stick-device")

    def pull_stick(self):
        self.command("device_del", id="stick-device")
        # The drive is free once the guest has let the device go.
        for _ in range(100):
            try:
                return self.command("blockdev-del", **{"node-name": "stick"})
            except RuntimeError:
                time.sleep(0.2)
        raise RuntimeError("the stick was not let go")

    def pull_plug(self):
        """The power cut: QEMU killed, with nothing written back."""
        self.process.kill()
        self.process.wait()

    def screen(self, name="screen"):
        """The screen now, as (width, height, rgb); kept as NAME.ppm in the work folder."""
        path = os.path.join(self.work, name + ".ppm")
        self._read_serial()
        self.command("screendump", filename=path)
        return read_ppm(path)

    def _read_serial(self):
        try:
            while True:
                chunk = self.serial.recv(65536)
                if not chunk:
                    break
                self.serial_buffer += chunk
                self.serial_log.write(chunk)
                self.serial_log.flush()
        except BlockingIOError:
            pass

    def run(self, shell_command, timeout=60):
        """SHELL_COMMAND in the root shell on the serial console: (status, output)."""
        marker = f"@@{time.monotonic_ns()}@@"
        self.serial_buffer = b""
        line = f"echo {marker}B; {shell_command}; echo {marker}E $?\n"
        self.serial.sendall(line.encode())
        pattern = re.compile(rf"{marker}B\r?\n(.*?){marker}E (\d+)".encode(), re.S)
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            self._read_serial()
            found = pattern.search(self.serial_buffer)
            if found:
                output = found.group(1).decode(errors="replace").replace("\r", "")
                return int(found.group(2)), output
            time.sleep(0.2)
        raise TimeoutError(f"no answer on the serial console to: {shell_command}")

    def wait_for_shell(self, timeout):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            try:
                return self.run("true", timeout=5)
            except TimeoutError:
                pass
        raise TimeoutError("no root shell on the serial console")

    def stop(self):
        if self.process.poll() is None:
            try:
                self.command("quit")
            except (OSError, RuntimeError, ValueError):
                pass
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        for s in (self.qmp, self.serial):
            s.close()
        self.serial_log.close()
