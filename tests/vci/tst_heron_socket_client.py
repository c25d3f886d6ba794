#!/usr/bin/env python3
"""heron against an adapter played from outside the repository: this
script serves the adapter's four pipes on Unix-domain packet sockets, as
any client could, loads heron with ctypes, and checks the records and
command packets it receives and that its replies and status records reach
VCI_ReadBoardInfo, VCI_GetReference and VCI_ReadErrInfo."""
import ctypes
import os
import struct
import sys
import tempfile
import time

from vci_records import PipeSockets, VciErrorInfo, VciFrame, VciInitConfig, check, packet, totals, xor


class Adapter(PipeSockets):
    """Records every frame write and command, answers commands."""

    REPLIES = {(0x01, 4): b"\x21\x43", (0x01, 7): b"\x65\x87", (0x01, 8): b"PY-ADAPTER-7", (0x28, None): b"\x03"}

    def __init__(self, folder):
        self.frames = []
        self.commands = []
        super().__init__(folder)

    def take(self, pipe, data):
        if pipe == 1:
            self.frames.append(data)
        elif pipe == 3:
            self.commands.append(data)
            selector = data[4] if data[1] == 0x01 else None
            reply = self.REPLIES.get((data[1], selector), b"")
            self.send(2, packet(data[1], reply))


def main():
    bin_dir = os.environ.get("ORVALIX_BIN_DIR")
    if not bin_dir:
        print("SKIP   : ORVALIX_BIN_DIR is not set")
        return 0
    with tempfile.TemporaryDirectory(prefix="tst_heron_socket_client-") as folder:
        os.environ["ORVALIX_HERON_SOCKETS"] = os.path.join(folder, "sockets")
        os.environ["ORVALIX_WIN32_OBJECTS"] = os.path.join(folder, "objects")
        os.mkdir(os.environ["ORVALIX_HERON_SOCKETS"])
        return run(bin_dir, Adapter(os.environ["ORVALIX_HERON_SOCKETS"]))


def run(bin_dir, adapter):
    heron = ctypes.CDLL(os.path.join(bin_dir, "libheron.so"))

    check("open", adapter.open(heron))
    check("second open refused", heron.VCI_OpenDevice(4, 0, 0) == 0)
    adapter.commands.clear()

    config = VciInitConfig(0x00000123, 0xFFFFFFFF, 0, 0, 0x01, 0x1C, 0)
    check("init", heron.VCI_InitCAN(4, 0, 6, ctypes.byref(config)) == 1)
    check("set-up command packet", adapter.commands[0] == bytes.fromhex("7e2385110680" "0e011c") + bytes(
        [xor(bytes.fromhex("7e23851106800e011c"))]), adapter.commands[0].hex())
    filter_body = bytes.fromhex("7e258b1106400123010000ffffffff")
    check("filter command packet", adapter.commands[1] == filter_body + bytes([xor(filter_body)]),
          adapter.commands[1].hex())

    frames = (VciFrame * 4)()
    for i in range(4):
        frames[i].identifier = 0x18F10300 + i
        frames[i].extended = 1
        frames[i].length = 8
        for j in range(8):
            frames[i].payload[j] = i * 16 + j
    check("transmit", heron.VCI_Transmit(4, 0, 6, frames, 4) == 4)
    # The writes are out; this script's pipe thread takes them a moment later.
    deadline = time.monotonic() + 2
    while len(adapter.frames) < 2 and time.monotonic() < deadline:
        time.sleep(0.01)
    check("writes of 1 and 3 records", [len(w) for w in adapter.frames] == [20, 60], [len(w) for w in adapter.frames])
    record = bytes([0x0F, 0, 0, 0, 0, 6, 0x88]) + struct.pack("<I", 0x18F10300) + bytes(range(8))
    check("transmit record", adapter.frames[0] == record + bytes([xor(record)]), adapter.frames[0].hex())

    info = ctypes.create_string_buffer(80)
    check("board info", heron.VCI_ReadBoardInfo(4, 0, info) == 1)
    raw = info.raw
    check("versions from the replies", struct.unpack_from("<HHHHHB", raw) == (0x4321, 0x8765, 0x100, 0x101, 0, 8),
          struct.unpack_from("<HHHHHB", raw))
    check("serial number from the reply", raw[11:24] == b"PY-ADAPTER-7\x00", raw[11:31])
    state = (ctypes.c_uint8 * 4)()
    check("reference type 1", heron.VCI_GetReference(4, 0, 6, 1, state) == 1 and state[0] == 3, state[0])

    status = bytes([0x0F, 0, 0, 0, 0, 0x86, 0x30, 0xA1, 0xB2, 0xC3]) + bytes(10)
    data = bytes([0x0F, 1, 0, 0, 0, 6, 0x02]) + struct.pack("<I", 0x123) + b"\x55\x66" + bytes(7)
    adapter.send(0, status + data)
    received = (VciFrame * 2)()
    count = heron.VCI_Receive(4, 0, 6, received, 2, 1000)
    check("data record received", count == 1 and received[0].identifier == 0x123 and received[0].length == 2,
          (count, received[0].identifier))
    error = VciErrorInfo()
    check("status record in the error queue", heron.VCI_ReadErrInfo(4, 0, 6, ctypes.byref(error)) == 1 and
          error.errorCode == 4 and bytes(error.detail) == b"\xa1\xb2\xc3", (error.errorCode, bytes(error.detail)))

    check("close", heron.VCI_CloseDevice(4, 0) == 1)
    return totals()


if __name__ == "__main__":
    sys.exit(main())
