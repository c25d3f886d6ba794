/*
 * Lets C code put devices into the device registry, remove them, switch driver loading on or off
 * and read the execution state. Each device is a HandlerDevice that passes a request's file, code
 * and buffers to a plain C function and its context. If the handler leaves pendingMs negative, the
 * request completes at once. Otherwise it is marked pending and completed from a detached thread
 * after that many milliseconds.
 */
#include "../StandInDevices.h"

#include "../DeviceRegistry.h"

#include <chrono>
#include <thread>

namespace {

// A device answered by a C handler.
class HandlerDevice : public Win32::Device
{
public:
    HandlerDevice(StandInHandler handler, void *context) : mHandler(handler), mContext(context) {}

    void control(const Win32::IoRequestPtr &request) override
    {
        DWORD bytes = 0;
        // Stays negative unless the handler asks for a delayed completion. A value of 0 still
        // takes the pending path: the request completes on another thread, with no delay.
        int32_t pendingMs = -1;
        const DWORD error =
            mHandler(mContext, request->file, request->code, request->input.data(),
                     static_cast<DWORD>(request->input.size()), static_cast<uint8_t *>(request->output),
                     request->outputSize, &bytes, &pendingMs);
        if (pendingMs < 0) {
            // A failing handler reports zero bytes, whatever it wrote to bytes.
            request->complete(error, error == ERROR_SUCCESS ? bytes : 0);
            return;
        }
        request->markPending();
        // Completes on its own; the caller waits for it.
        std::thread([request, error, bytes, pendingMs] {
            std::this_thread::sleep_for(std::chrono::milliseconds(pendingMs));
            request->complete(error, error == ERROR_SUCCESS ? bytes : 0);
        }).detach();
    }

private:
    const StandInHandler mHandler;
    void *const mContext;
};

} // namespace

extern "C" {

void StandIn_setDriverLoading(int enabled)
{
    Win32::DeviceRegistry::setDriverLoading(enabled != 0);
}

void StandIn_addDevice(const char *path, const GUID *interfaceClass, StandInHandler handler, void *context)
{
    if (path && handler)
        Win32::DeviceRegistry::add(path, std::make_shared<HandlerDevice>(handler, context), interfaceClass);
}

void StandIn_removeDevice(const char *path)
{
    if (path)
        Win32::DeviceRegistry::remove(path);
}

DWORD StandIn_executionState(void)
{
    return Win32::DeviceRegistry::executionState();
}

} // extern "C"
