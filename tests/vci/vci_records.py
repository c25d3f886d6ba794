"""What the ctypes clients of the adapter libraries share: the VCI records,
the platform's GUID, heron's checksum and command packets, and the
PASS/FAIL lines with their totals."""
import ctypes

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
