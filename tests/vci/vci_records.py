"""What the ctypes clients of the adapter libraries share: the VCI records,
the platform's GUID, heron's checksum and command packets, and the
PASS/FAIL lines with their totals."""
import ctypes
import os
import socket
import threading
import time

u32 = ctypes.c_uint32
results = {"passed": 0, "failed": 0}


def check(name, condition, detail=""):
    results["passed" if condition else "failed"] += 1
    print(("PASS   : " if condition else "FAIL!  : ") + name + ("" if condition else " " + str(detail)))


def totals():
    """Prints the totals; the exit code of the run."""
    print("Totals: %d passed, %d failed" % (results["passed"], results["failed"]))
    return 0 if results["failed"] == 0 else 1


class VciFrame(ctypes.Structure):
    _fields_ = [("identifier", u32), ("timestamp", u32), ("timestampValid", ctypes.c_uint8),
                ("sendMode", ctypes.c_uint8), ("remote", ctypes.c_uint8), ("extended", ctypes.c_uint8),
                ("length", ctypes.c_uint8), ("payload", ctypes.c_uint8 * 8), ("reserved", ctypes.c_uint8 * 3)]


class VciErrorInfo(ctypes.Structure):
    _fields_ = [("errorCode", u32), ("detail", ctypes.c_uint8 * 3), ("extraDetail", ctypes.c_uint8)]


class VciInitConfig(ctypes.Structure):
    _fields_ = [("acceptanceCode", u32), ("acceptanceMask", u32), ("reserved", u32), ("filterMode", ctypes.c_uint8),
                ("timing0", ctypes.c_uint8), ("timing1", ctypes.c_uint8), ("mode", ctypes.c_uint8)]


class Guid(ctypes.Structure):
    _fields_ = [("data1", u32), ("data2", ctypes.c_uint16), ("data3", ctypes.c_uint16),
                ("data4", ctypes.c_uint8 * 8)]


def xor(data):
    value = 0
    for byte in data:
        value ^= byte
    return value


def packet(code, payload, accepted=True):
    """A heron reply packet."""
    head = bytes([0x7E, code, (0x80 if accepted else 0) | len(payload), 0x00]) + payload
    return head + bytes([xor(head)])


def load_layer(bin_dir):
    """The platform layer with its C registry, bringing no drivers of its own."""
    layer = ctypes.CDLL(os.path.join(bin_dir, "libvciwin32.so"), mode=ctypes.RTLD_GLOBAL)
    layer.StandIn_setDriverLoading(0)
    layer.GetLastError.restype = u32
    layer.StandIn_executionState.restype = u32
    return layer


class PipeSockets:
    """heron adapter 0's four pipe sockets in folder. A thread per pipe
    accepts one connection after the other and hands every packet to
    take(pipe, data); connections[pipe] is the latest connection and
    accepted[pipe] counts them."""

    def __init__(self, folder):
        self.connections = [None] * 4
        self.accepted = [0] * 4
        self.listeners = []
        for pipe in range(4):
            server = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)
            server.bind(os.path.join(folder, "heron0-PIPE0%d" % pipe))
            server.listen(4)
            self.listeners.append(server)
            threading.Thread(target=self.serve, args=(pipe,), daemon=True).start()

    def serve(self, pipe):
        while True:
            try:
                connection, _ = self.listeners[pipe].accept()
            except OSError:
                return
            self.connections[pipe] = connection
            self.accepted[pipe] += 1
            while True:
                self.before_read(pipe)
                try:
                    data = connection.recv(4096)
                except OSError:
                    break
                if not data:
                    break
                self.take(pipe, data)

    def before_read(self, pipe):
        pass

    def take(self, pipe, data):
        pass

    def send(self, pipe, data):
        self.connections[pipe].send(data)

    def open(self, heron):
        """VCI_OpenDevice of device 0, then waits until this side has
        accepted all four pipes: the library's connects return first."""
        before = list(self.accepted)
        opened = heron.VCI_OpenDevice(4, 0, 0) == 1
        deadline = time.monotonic() + 5
        while opened and time.monotonic() < deadline and any(a <= b for a, b in zip(self.accepted, before)):
            time.sleep(0.005)
        return opened
