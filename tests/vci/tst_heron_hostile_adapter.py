#!/usr/bin/env python3
"""heron against an adapter that misbehaves on its pipe sockets: it stops
reading a pipe, sends empty transfers, closes a pipe, answers a reference
read with more bytes than the reference holds, and keeps answering while
other threads hammer commands during a close. No call may hang its caller
or a close, and a receive with a wait must wait."""
import ctypes
import os
import socket
import struct
import sys
import tempfile
import threading
import time

from vci_records import PipeSockets, VciErrorInfo, VciFrame, check, packet, totals, u32, xor

# Generous bounds for calls that, stuck, would never return at all.
HANG_S = 30


def data_record(channel, identifier):
    record = bytes([0x0F, 0, 0, 0, 0, channel, 0x02]) + struct.pack("<I", identifier) + b"\x55\x66" + bytes(6)
    return record + bytes([xor(record)])


class Adapter(PipeSockets):
    """A stalled pipe is not read; replies to reference reads carry
    reference_reply."""

    def __init__(self, folder):
        self.stalled = [threading.Event() for _ in range(4)]
        self.reference_reply = b"\x03"
        super().__init__(folder)

    def before_read(self, pipe):
        while self.stalled[pipe].is_set():
            time.sleep(0.01)

    def take(self, pipe, data):
        if pipe == 3:
            reply = self.reference_reply if data[1] == 0x28 else b""
            try:
                self.send(2, packet(data[1], reply))
            except OSError:
                pass

    def unstall(self):
        for event in self.stalled:
            event.clear()


def in_thread(work):
    """Runs work() in a thread; its result, or None when it never returns."""
    box = []
    thread = threading.Thread(target=lambda: box.append(work()), daemon=True)
    thread.start()
    thread.join(HANG_S)
    return box[0] if box else None


def next_error(heron, channel):
    error = VciErrorInfo()
    error.errorCode = 0xDEAD
    heron.VCI_ReadErrInfo(4, 0, channel, ctypes.byref(error))
    return error.errorCode


def errors(heron, channel):
    found = []
    while len(found) < 64:
        code = next_error(heron, channel)
        if code == 0:
            return found
        found.append(code)
    return found


def stalled_frame_pipe(heron, adapter):
    check("open", adapter.open(heron))
    adapter.stalled[1].set()
    frame = VciFrame(identifier=0x123, length=1)

    def transmit_until_refused():
        for sent in range(5000):
            if heron.VCI_Transmit(4, 0, 2, ctypes.byref(frame), 1) == 0:
                return sent
        return None

    sent = in_thread(transmit_until_refused)
    check("a transmit the stalled adapter cannot take fails instead of blocking", sent is not None, sent)
    check("the failed write leaves error 0x4000 on its channel", 0x4000 in errors(heron, 2))
    closed = in_thread(lambda: heron.VCI_CloseDevice(4, 0))
    check("close with frames still pending", closed == 1, closed)
    adapter.unstall()


def stalled_command_pipe(heron, adapter):
    check("open", adapter.open(heron))
    adapter.stalled[3].set()
    outcomes = in_thread(lambda: [heron.VCI_StartCAN(4, 0, 1) for _ in range(14)])
    # The first may still be read: the script was already waiting for it.
    check("commands to an adapter that stopped reading fail, none blocks",
          outcomes is not None and outcomes[1:] == [0] * 13, outcomes)
    closed = in_thread(lambda: heron.VCI_CloseDevice(4, 0))
    check("close does not wait for the adapter to read again", closed == 1, closed)
    adapter.unstall()


def empty_transfers(heron, adapter):
    check("open", adapter.open(heron))
    adapter.send(0, b"")
    adapter.send(2, b"")
    adapter.send(0, data_record(5, 0x301))
    adapter.send(0, b"")
    adapter.send(0, data_record(5, 0x302))
    frames = (VciFrame * 4)()
    taken = []
    deadline = time.monotonic() + 5
    while len(taken) < 2 and time.monotonic() < deadline:
        count = heron.VCI_Receive(4, 0, 5, frames, 4, 200)
        taken += [frames[i].identifier for i in range(count)]
    check("frames go on after empty transfers", taken == [0x301, 0x302], taken)
    state = (ctypes.c_uint8 * 1)()
    check("commands go on after an empty reply transfer", heron.VCI_GetReference(4, 0, 5, 1, state) == 1)
    check("an empty transfer is no error", errors(heron, 5) == [] and errors(heron, 0xFFFFFFFF) == [])
    check("close", heron.VCI_CloseDevice(4, 0) == 1)


def closed_pipe(heron, adapter):
    check("open", adapter.open(heron))
    # As the adapter program's exit does; shutdown also ends this script's
    # own read on it.
    adapter.connections[0].shutdown(socket.SHUT_RDWR)
    adapter.connections[0].close()
    found = []
    deadline = time.monotonic() + 5
    while 0x4000 not in found and time.monotonic() < deadline:
        found += errors(heron, 3)
        time.sleep(0.02)
    check("a closed frame pipe is reported on the channels", 0x4000 in found, found)
    check("and on the device", 0x4000 in errors(heron, 0xFFFFFFFF))
    check("close", heron.VCI_CloseDevice(4, 0) == 1)


def long_reference_reply(heron, adapter):
    check("open", adapter.open(heron))
    adapter.reference_reply = b"\x01\x02\x03\x04\x05"
    state = (ctypes.c_uint8 * 8)(*([0xAA] * 8))
    result = heron.VCI_GetReference(4, 0, 1, 1, state)
    check("a reference reply longer than the reference fails", result == 0, result)
    check("and copies nothing", list(state) == [0xAA] * 8, list(state))
    check("error 0x4000 on the channel", 0x4000 in errors(heron, 1))
    adapter.reference_reply = b"\x02"
    check("a one-byte state code is delivered", heron.VCI_GetReference(4, 0, 1, 1, state) == 1 and state[0] == 2
          and state[1] == 0xAA, list(state))
    check("close", heron.VCI_CloseDevice(4, 0) == 1)


def receive_waits_when_closed(heron):
    frames = (VciFrame * 4)()
    calls = 0
    started = time.monotonic()
    while time.monotonic() - started < 0.3:
        heron.VCI_Receive(4, 0, 0, frames, 4, 20)
        calls += 1
    # Waiting 20 ms a call allows 15; returning at once, tens of thousands.
    check("receive on a closed device waits its time", calls < 100, calls)


def close_under_load(heron, adapter):
    check("open", adapter.open(heron))
    running = threading.Event()
    running.set()

    def hammer(channel):
        while running.is_set():
            heron.VCI_StartCAN(4, 0, channel)

    workers = [threading.Thread(target=hammer, args=(channel,), daemon=True) for channel in range(4)]
    for worker in workers:
        worker.start()
    time.sleep(0.2)
    started = time.monotonic()
    closed = heron.VCI_CloseDevice(4, 0)
    elapsed = time.monotonic() - started
    running.clear()
    for worker in workers:
        worker.join(HANG_S)
    # A command left waiting for a reply that no reader takes costs a full
    # second; the close itself is a few exchanges with a prompt adapter.
    check("close under load does not wait for commands in flight", closed == 1 and elapsed < 1.0, elapsed)


def main():
    bin_dir = os.environ.get("ORVALIX_BIN_DIR")
    if not bin_dir:
        print("SKIP   : ORVALIX_BIN_DIR is not set")
        return 0
    with tempfile.TemporaryDirectory(prefix="tst_heron_hostile_adapter-") as folder:
        os.environ["ORVALIX_HERON_SOCKETS"] = os.path.join(folder, "sockets")
        os.environ["ORVALIX_WIN32_OBJECTS"] = os.path.join(folder, "objects")
        os.mkdir(os.environ["ORVALIX_HERON_SOCKETS"])
        adapter = Adapter(os.environ["ORVALIX_HERON_SOCKETS"])
        heron = ctypes.CDLL(os.path.join(bin_dir, "libheron.so"))
        for function in (heron.VCI_Transmit, heron.VCI_Receive, heron.VCI_StartCAN, heron.VCI_CloseDevice,
                         heron.VCI_GetReference):
            function.restype = u32
        empty_transfers(heron, adapter)
        long_reference_reply(heron, adapter)
        receive_waits_when_closed(heron)
        close_under_load(heron, adapter)
        closed_pipe(heron, adapter)
        stalled_command_pipe(heron, adapter)
        stalled_frame_pipe(heron, adapter)
    return totals()


if __name__ == "__main__":
    sys.stdout.flush()
    code = main()
    sys.stdout.flush()
    # A call stuck in the library must not keep the process alive.
    os._exit(code)
