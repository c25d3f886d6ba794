#!/usr/bin/env python3
"""busbridge through its C interface from a process without Qt of its own
(Python ctypes): two devices of the library on a private virtual bus
exchange frames, canbusutil (when installed) sees what the library sends,
and VCI_Receive keeps its wait semantics (0, a value, -1)."""
import ctypes
import os
import socket
import subprocess
import sys
import tempfile
import threading
import time

u32 = ctypes.c_uint32


class VciFrame(ctypes.Structure):
    _fields_ = [("identifier", u32), ("timestamp", u32), ("timestampValid", ctypes.c_uint8),
                ("sendMode", ctypes.c_uint8), ("remote", ctypes.c_uint8), ("extended", ctypes.c_uint8),
                ("length", ctypes.c_uint8), ("payload", ctypes.c_uint8 * 8), ("reserved", ctypes.c_uint8 * 3)]


class VciInitConfig(ctypes.Structure):
    _fields_ = [("acceptanceCode", u32), ("acceptanceMask", u32), ("reserved", u32),
                ("filterMode", ctypes.c_uint8), ("timing0", ctypes.c_uint8), ("timing1", ctypes.c_uint8),
                ("mode", ctypes.c_uint8)]


results = {"passed": 0, "failed": 0}


def check(name, condition, detail=""):
    if condition:
        results["passed"] += 1
        print("PASS   : " + name)
    else:
        results["failed"] += 1
        print("FAIL!  : %s %s" % (name, detail))


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def frame(identifier, extended, payload):
    f = VciFrame()
    f.identifier, f.extended, f.length = identifier, extended, len(payload)
    for i, b in enumerate(payload):
        f.payload[i] = b
    return f


def load(path):
    lib = ctypes.CDLL(path)
    lib.VCI_Receive.argtypes = [u32, u32, u32, ctypes.POINTER(VciFrame), u32, ctypes.c_int32]
    lib.VCI_Transmit.argtypes = [u32, u32, u32, ctypes.POINTER(VciFrame), u32]
    for name in ("VCI_OpenDevice", "VCI_InitCAN", "VCI_StartCAN", "VCI_CloseDevice", "VCI_Receive",
                 "VCI_Transmit", "VCI_ClearBuffer"):
        getattr(lib, name).restype = u32
    return lib


def start(lib, device_type, device):
    config = VciInitConfig(0, 0xFFFFFFFF, 0, 1, 0x01, 0x1C, 0)
    return (lib.VCI_OpenDevice(device_type, device, 0) == 1
            and lib.VCI_InitCAN(device_type, device, 0, ctypes.byref(config)) == 1
            and lib.VCI_ClearBuffer(device_type, device, 0) == 1
            and lib.VCI_StartCAN(device_type, device, 0) == 1)


def exchange(lib, sender, receiver, cases):
    buffer = (VciFrame * 8)()
    for identifier, extended, payload in cases:
        sent = frame(identifier, extended, payload)
        ok = lib.VCI_Transmit(20, sender, 0, ctypes.byref(sent), 1) == 1
        n = lib.VCI_Receive(3, receiver, 0, buffer, 8, 2000)
        got = buffer[0]
        ok = ok and n == 1 and got.identifier == identifier and got.extended == extended \
            and bytes(got.payload[:got.length]) == bytes(payload) and got.remote == 0
        check("device %d to %d: id %08x ext %d len %d" % (sender, receiver, identifier, extended, len(payload)),
              ok, "received %d" % n)


def waits(lib):
    buffer = (VciFrame * 4)()
    t = time.monotonic()
    n = lib.VCI_Receive(4, 0, 0, buffer, 4, 0)
    check("wait 0 returns at once", n == 0 and time.monotonic() - t < 0.1)
    t = time.monotonic()
    n = lib.VCI_Receive(4, 0, 0, buffer, 4, 200)
    check("wait 200 ms returns after the wait", n == 0 and time.monotonic() - t >= 0.19)
    for wait in (-1, 3000):
        sent = frame(0x18F18003, 1, [1, 2])
        timer = threading.Timer(0.15, lambda: lib.VCI_Transmit(4, 1, 0, ctypes.byref(sent), 1))
        timer.start()
        t = time.monotonic()
        n = lib.VCI_Receive(4, 0, 0, buffer, 4, wait)
        elapsed = time.monotonic() - t
        timer.join()
        check("wait %d returns with the frame" % wait,
              n == 1 and buffer[0].identifier == 0x18F18003 and 0.1 <= elapsed < 2.5, "n=%d %.3fs" % (n, elapsed))


def seen_by_canbusutil(lib, port):
    tool = "/usr/lib/qt5/bin/canbusutil"
    if not os.path.exists(tool):
        print("SKIP   : canbusutil is not installed")
        return
    with tempfile.TemporaryFile() as out:
        util = subprocess.Popen([tool, "-l", "virtualcan", "tcp://127.0.0.1:%d/can0" % port],
                                stdout=out, stderr=subprocess.DEVNULL)
        sent = frame(0x18F10380, 1, [0xAA, 0x55, 0x01])
        text = ""
        deadline = time.monotonic() + 8
        # Repeated until canbusutil, which connects on its own time, shows it.
        while "18F10380" not in text and time.monotonic() < deadline:
            lib.VCI_Transmit(4, 0, 0, ctypes.byref(sent), 1)
            time.sleep(0.2)
            out.seek(0)
            text = out.read().decode(errors="replace")
        util.terminate()
        util.wait(5)
    check("canbusutil receives what the library sends", "18F10380   [3]  AA 55 01" in text, repr(text[-200:]))


def main():
    bin_dir = os.environ.get("ORVALIX_BIN_DIR", os.path.join(os.path.dirname(__file__), "..", "..", "build", "bin"))
    port = free_port()
    config_dir = tempfile.TemporaryDirectory()
    ini = os.path.join(config_dir.name, "busbridge.ini")
    with open(ini, "w") as f:
        f.write("[default]\nplugin=virtualcan\ninterface=tcp://localhost:%d/can0\n" % port)
    os.environ["ORVALIX_BUSBRIDGE_CONFIG"] = ini
    os.environ["QT_LOGGING_RULES"] = "qt.canbus*=false"
    lib = load(os.path.join(bin_dir, "libbusbridge.so"))

    check("device 0 starts", start(lib, 4, 0))
    check("device 1 starts", start(lib, 21, 1))
    check("open twice returns 1", lib.VCI_OpenDevice(4, 0, 0) == 1)
    cases = [(0x18F18003, 1, [1, 2, 3, 4, 5, 6, 7, 8]), (0x123, 0, [0xAA, 0x55, 0xFF]), (0x5, 1, [])]
    exchange(lib, 1, 0, cases)
    exchange(lib, 0, 1, cases)
    waits(lib)
    seen_by_canbusutil(lib, port)
    check("devices close", lib.VCI_CloseDevice(4, 0) == 1 and lib.VCI_CloseDevice(4, 1) == 1)

    print("%d passed, %d failed" % (results["passed"], results["failed"]))
    return 0 if results["failed"] == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
