#pragma once

// The driver side of the platform layer on systems without Win32: user-space
// stand-ins for kernel drivers register their devices here under a device
// path and, optionally, a device-interface class; CreateFileA, SetupDi* and
// DeviceIoControl of the layer then reach them.

#include "win32api.h"

#include <memory>
#include <string>
#include <vector>

namespace Win32 {

class KernelEvent;

// One device-control request as a driver receives it. The driver completes
// it exactly once, before control() returns or later from any thread after
// calling markPending(); the caller's output buffer stays valid until then.
class IoRequest
{
public:
    virtual ~IoRequest() = default;

    uint64_t file = 0; // which open handle sent it
    DWORD code = 0;
    std::vector<uint8_t> input; // a copy of the caller's input buffer
    void *output = nullptr;
    DWORD outputSize = 0;
    bool overlapped = false;

    virtual void markPending() = 0;
    // error 0: success with that many bytes in the output buffer.
    virtual void complete(DWORD error, DWORD bytes) = 0;
    // Copies up to outputSize bytes into the output buffer and completes,
    // unless the request has already ended (cancelled): then it touches
    // nothing and returns false. For reads, which may outlive a CancelIo.
    virtual bool deliver(DWORD error, const void *data, DWORD bytes) = 0;
};
using IoRequestPtr = std::shared_ptr<IoRequest>;

// How CreateFileA asked for a device.
struct OpenRequest
{
    uint64_t file = 0;
    DWORD access = 0;
    DWORD shareMode = 0;
    DWORD disposition = 0;
    DWORD flags = 0;
};

class Device
{
public:
    virtual ~Device() = default;
    // Returns 0 to accept the open, else the error CreateFileA reports.
    virtual DWORD open(const OpenRequest &) { return ERROR_SUCCESS; }
    virtual void close(uint64_t /*file*/) {}
    virtual void control(const IoRequestPtr &request) = 0;
    // ReadFile and WriteFile on a handle of the device: request->output is
    // the read buffer, request->input the bytes to write.
    virtual void read(const IoRequestPtr &request) { request->complete(ERROR_INVALID_PARAMETER, 0); }
    virtual void write(const IoRequestPtr &request) { request->complete(ERROR_INVALID_PARAMETER, 0); }
    // CancelIo: the layer has already ended the handle's pending requests.
    virtual void cancel(uint64_t /*file*/) {}
};

// An event object that a driver holds by reference, as a kernel driver
// references the event handles an application hands it.
class KernelEvent
{
public:
    virtual ~KernelEvent() = default;
    virtual void set() = 0;
    virtual void reset() = 0;
};

class WIN32API_EXPORT DeviceRegistry
{
public:
    // Makes the device present. With an interface class it is also listed
    // by SetupDi*, after the devices of that class added before it.
    static void add(const std::string &path, std::shared_ptr<Device> device,
                    const GUID *interfaceClass = nullptr);
    // Unplugs the device: it is no longer listed or opened, and requests on
    // handles still open fail with ERROR_DEVICE_NOT_CONNECTED.
    static void remove(const std::string &path);
    static void removeAll();

    // The event behind a handle value an application handed a driver; null
    // when the value names no event.
    static std::shared_ptr<KernelEvent> referenceEvent(uint64_t handleValue);
    // The flags of the last SetThreadExecutionState call.
    static EXECUTION_STATE executionState();
    // How many handles are open now (events, files, device sets).
    static size_t openHandles();

    // On first use the layer loads the stand-in drivers (the library named
    // by ORVALIX_CARD_DRIVERS, "none" for none, else carddrivers beside this
    // library). A process that brings its own devices switches that off
    // before it touches the layer.
    static void setDriverLoading(bool enabled);

    // Delivers a power broadcast (PBT_APMSUSPEND, PBT_APMRESUMESUSPEND...)
    // to every window as WM_POWERBROADCAST, as the system does before it
    // sleeps and after it wakes. Returns how many windows received it.
    static int broadcastPower(DWORD event);
};

} // namespace Win32
