#!/usr/bin/env python3
"""The card libraries driven from outside, as a client in any language
would: Python ctypes loads them by path, plays their driver through the
platform layer's C registry (recording every request and answering it),
and checks the requests, results and last-error codes."""
import ctypes
import os
import struct
import sys

from vci_records import Guid, VciFrame, check, load_layer, totals, u32

u8p = ctypes.POINTER(ctypes.c_uint8)
Handler = ctypes.CFUNCTYPE(u32, ctypes.c_void_p, ctypes.c_uint64, u32, u8p, u32, u8p, u32,
                           ctypes.POINTER(u32), ctypes.POINTER(ctypes.c_int32))


class Driver:
    """Records requests; replies come from reply(code, outputSize) ->
    (error, bytes, data, pendingMs)."""

    def __init__(self, reply=None):
        self.calls = []
        self.reply = reply or (lambda code, size: (0, size, b"", -1))
        self.handler = Handler(self.handle)

    def handle(self, _context, _file, code, data, size, output, output_size, bytes_out, pending):
        self.calls.append((code, ctypes.string_at(data, size) if size else b"", output_size))
        error, count, reply, pending_ms = self.reply(code, output_size)
        if output and reply:
            ctypes.memmove(output, reply, min(len(reply), output_size))
        bytes_out[0] = count
        pending[0] = pending_ms
        return error


def load(bin_dir, name):
    lib = ctypes.CDLL(os.path.join(bin_dir, "lib%s.so" % name))
    for function in ("VCI_OpenDevice", "VCI_CloseDevice", "VCI_StartCAN", "VCI_GetReceiveNum",
                     "VCI_Transmit", "VCI_Receive", "VCI_SetReference"):
        getattr(lib, function).restype = u32
    return lib


def kestrel(layer, bin_dir):
    word = lambda value: (0, 32, struct.pack("<I", value), -1)
    driver = Driver(lambda code, size: word(16) if code == 0x8000201A else (0, size, b"", -1))
    layer.StandIn_addDevice(b"\\\\.\\QXR4410Device0", None, driver.handler, None)
    lib = load(bin_dir, "kestrel")
    check("kestrel exports no VCI_GetReference", not hasattr(lib, "VCI_GetReference"))

    check("kestrel refuses device type 4", lib.VCI_OpenDevice(4, 0, 0) == 0 and layer.GetLastError() == 87)
    check("kestrel opens card 0", lib.VCI_OpenDevice(18, 0, 0) == 1 and lib.VCI_OpenDevice(18, 0, 0) == 1)
    check("one open request of 32 bytes", [(c, len(i), o) for c, i, o in driver.calls] == [(0x80002020, 32, 32)],
          driver.calls)
    check("system kept awake", layer.StandIn_executionState() == 0x80000001)

    frames = (VciFrame * 20)()
    for n in range(20):
        frames[n].identifier, frames[n].length = 0x100 + n, 1
    driver.calls.clear()
    check("transmit of 20 sends 16", lib.VCI_Transmit(18, 0, 1, frames, 20) == 16)
    code, data, _ = driver.calls[0]
    check("transmit request", code == 0x8000201A and len(data) == 32 + 16 * 24 and data[:4] == b"\x01\0\0\0"
          and data[4:28] == bytes(frames[0]), (hex(code), len(data)))

    check("receive on channel 2: 0xFFFFFFFF, error 87",
          lib.VCI_Receive(18, 0, 2, frames, 20, 0) == 0xFFFFFFFF and layer.GetLastError() == 87)
    driver.calls.clear()
    check("StartCAN on channel 2 goes to the driver",
          lib.VCI_StartCAN(18, 0, 2) == 1 and driver.calls[0][:2] == (0x80002004, struct.pack("<I", 2) + bytes(28)))
    check("close lets the system idle", lib.VCI_CloseDevice(18, 0) == 1 and layer.StandIn_executionState() == 1)


def marlin(layer, bin_dir):
    marlin_class = Guid(0xE76F40AC, 0x10D1, 0x4925, (ctypes.c_uint8 * 8)(0xAB, 0x6D, 0x45, 0x1A, 0x67, 0x62, 0x0B, 0xFA))
    replies = {}
    driver = Driver(lambda code, size: replies.get(code, (0, size, b"", -1)))
    layer.StandIn_addDevice(b"\\\\?\\marlin#0", ctypes.byref(marlin_class), driver.handler, None)
    lib = load(bin_dir, "marlin")
    check("marlin opens the first card of its class", lib.VCI_OpenDevice(4, 0, 0) == 1)
    check("marlin has no second card", lib.VCI_OpenDevice(4, 1, 0) == 0)

    replies[0x80002004] = (0, 0, b"", 30)
    check("pending StartCAN completes", lib.VCI_StartCAN(4, 0, 1) == 1)
    check("StartCAN request", driver.calls[-1][:2] == (0x80002004, b"\x01\0\0\0"))
    replies[0x80002010] = (0, 2, b"\x05\0\0\0", 30)
    check("pending receive count of 2 bytes fails", lib.VCI_GetReceiveNum(4, 0, 0) == 0)
    replies[0x80002010] = (0, 4, b"\x05\0\0\0", 30)
    check("pending receive count of 4 bytes", lib.VCI_GetReceiveNum(4, 0, 0) == 5)
    replies[0x8000201E] = (0, 0, b"", 100)
    frames = (VciFrame * 4)()
    check("driver's receive wait ends empty", lib.VCI_Receive(4, 0, 0, frames, 4, 100) == 0)
    check("receive request", driver.calls[-1] == (0x8000201E, struct.pack("<II", 0, 100), 96), driver.calls[-1])
    check("reference type 0 refused", lib.VCI_SetReference(4, 0, 0, 0, ctypes.byref(u32(1))) == 0)
    check("channel 2 refused", lib.VCI_StartCAN(4, 0, 2) == 0)
    check("marlin closes", lib.VCI_CloseDevice(4, 0) == 1 and lib.VCI_CloseDevice(4, 0) == 0)


def main():
    bin_dir = os.environ.get("ORVALIX_BIN_DIR")
    if not bin_dir:
        print("SKIP   : ORVALIX_BIN_DIR is not set")
        return 0
    layer = load_layer(bin_dir)
    kestrel(layer, bin_dir)
    marlin(layer, bin_dir)
    return totals()


if __name__ == "__main__":
    sys.exit(main())
