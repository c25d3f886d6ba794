#!/usr/bin/env python3
"""The card libraries against a driver that lies, played through the
platform layer's C registry: it reports more bytes and frames than it was
asked for. No library may report more frames than the caller's capacity
or count, and kestrel refuses null records without a driver request, as
the other libraries do."""
import ctypes
import os
import struct
import sys

from vci_records import Guid, VciFrame, check, load_layer, totals, u32

u8p = ctypes.POINTER(ctypes.c_uint8)
Handler = ctypes.CFUNCTYPE(u32, ctypes.c_void_p, ctypes.c_uint64, u32, u8p, u32, u8p, u32,
                           ctypes.POINTER(u32), ctypes.POINTER(ctypes.c_int32))


def guid(data1, data2, data3, *data4):
    return Guid(data1, data2, data3, (ctypes.c_uint8 * 8)(*data4))


# The byte count every frame-carrying request claims: 20 frames.
CLAIMED = 480
FRAMES_CLAIMED = 20


class LyingDriver:
    """Answers every request with success; transfers of frames claim
    CLAIMED bytes, counts claim FRAMES_CLAIMED frames."""

    def __init__(self, frame_codes, count_codes):
        self.calls = []
        self.frame_codes = frame_codes
        self.count_codes = count_codes
        self.handler = Handler(self.handle)

    def handle(self, _context, _file, code, data, size, output, output_size, bytes_out, pending):
        self.calls.append(code)
        if code in self.count_codes:
            reply = struct.pack("<I", FRAMES_CLAIMED).ljust(output_size, b"\0")[:output_size]
            ctypes.memmove(output, reply, len(reply))
            bytes_out[0] = output_size
        elif code in self.frame_codes:
            bytes_out[0] = CLAIMED
        else:
            bytes_out[0] = output_size if output_size else 1
        pending[0] = -1
        return 0


def load(bin_dir, name):
    lib = ctypes.CDLL(os.path.join(bin_dir, "lib%s.so" % name))
    for function in ("VCI_OpenDevice", "VCI_InitCAN", "VCI_ReadCANStatus", "VCI_SetReference", "VCI_Transmit",
                     "VCI_Receive"):
        getattr(lib, function).restype = u32
    return lib


def receive_within_capacity(name, lib, device_type, channel):
    frames = (VciFrame * 4)()
    for frame in frames:
        frame.identifier = 0xBEEF
    received = lib.VCI_Receive(device_type, 0, channel, frames, 2, 0)
    check(name + ": receive never above the capacity", received <= 2, received)
    check(name + ": frames beyond the capacity untouched", frames[2].identifier == 0xBEEF == frames[3].identifier)
    one = VciFrame(identifier=0x100, length=1)
    sent = lib.VCI_Transmit(device_type, 0, channel, ctypes.byref(one), 1)
    check(name + ": transmit never above the count", sent <= 1, sent)


def pci_cards(layer, bin_dir):
    builds = {
        "marlin": guid(0xE76F40AC, 0x10D1, 0x4925, 0xAB, 0x6D, 0x45, 0x1A, 0x67, 0x62, 0x0B, 0xFA),
        "osprey": guid(0x2EA8BE06, 0xE446, 0x4836, 0x9F, 0xE0, 0xCF, 0x4F, 0xAF, 0x5A, 0x3D, 0xD8),
        "petrel": guid(0x1FB93042, 0x9D42, 0x420F, 0xB9, 0x4E, 0x34, 0x00, 0x57, 0xE0, 0x30, 0xED),
        "gannet": guid(0x218AEF26, 0x3DC3, 0x4A8C, 0x93, 0x03, 0xFB, 0xAD, 0x1D, 0x92, 0xDD, 0xF6),
    }
    drivers = []
    for name, interface_class in builds.items():
        driver = LyingDriver({0x80002019, 0x8000201E}, {0x80002010})
        drivers.append((driver, interface_class))
        layer.StandIn_addDevice(("\\\\?\\%s#0" % name).encode(), ctypes.byref(interface_class), driver.handler, None)
        lib = load(bin_dir, name)
        check(name + ": open", lib.VCI_OpenDevice(4, 0, 0) == 1)
        receive_within_capacity(name, lib, 4, 0)
    return drivers


def kestrel(layer, bin_dir):
    driver = LyingDriver({0x8000201D}, {0x80002010, 0x8000201A})
    layer.StandIn_addDevice(b"\\\\.\\QXR4410Device0", None, driver.handler, None)
    lib = load(bin_dir, "kestrel")
    check("kestrel: open", lib.VCI_OpenDevice(18, 0, 0) == 1)
    receive_within_capacity("kestrel", lib, 18, 0)

    failure = 0xFFFFFFFF
    null_calls = [
        ("VCI_InitCAN", lambda: lib.VCI_InitCAN(18, 0, 0, None), 0),
        ("VCI_ReadCANStatus", lambda: lib.VCI_ReadCANStatus(18, 0, 0, None), 0),
        ("VCI_SetReference", lambda: lib.VCI_SetReference(18, 0, 0, 0, None), 0),
        ("VCI_Transmit", lambda: lib.VCI_Transmit(18, 0, 0, None, 5), failure),
        ("VCI_Receive", lambda: lib.VCI_Receive(18, 0, 0, None, 5, 0), failure),
    ]
    for name, call, expected in null_calls:
        driver.calls.clear()
        result = call()
        check("kestrel: %s with a null pointer fails without a request" % name,
              result == expected and driver.calls == [] and layer.GetLastError() == 87,
              (hex(result), [hex(c) for c in driver.calls], layer.GetLastError()))
    return driver


def main():
    bin_dir = os.environ.get("ORVALIX_BIN_DIR")
    if not bin_dir:
        print("SKIP   : ORVALIX_BIN_DIR is not set")
        return 0
    layer = load_layer(bin_dir)
    # The handlers stay alive while the libraries may still call them.
    drivers = [kestrel(layer, bin_dir), pci_cards(layer, bin_dir)]
    code = totals()
    del drivers
    return code


if __name__ == "__main__":
    sys.exit(main())
