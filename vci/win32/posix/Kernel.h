#pragma once

// The layer's kernel: one table of handles to reference-counted objects,
// and one lock with one condition variable behind every wait, so that a
// wait on several objects can later be added without reshaping the objects.

#include "../DeviceRegistry.h"

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace Win32 {

class KernelObject
{
public:
    virtual ~KernelObject() = default;
    // Called once when the handle that held it is closed.
    virtual void handleClosed() {}
};

class Event : public KernelObject, public KernelEvent
{
public:
    explicit Event(bool manualReset, bool initialState) : mManual(manualReset), mSignalled(initialState) {}
    void set() override;
    void reset() override;
    // Both require the kernel lock. tryTake is true when a wait took it.
    void setLocked() { mSignalled = true; }
    bool tryTake();

private:
    const bool mManual;
    bool mSignalled;
};

struct DeviceEntry
{
    std::string path;
    std::shared_ptr<Device> device;
    bool hasClass = false;
    GUID interfaceClass{};
    bool removed = false;
};

class Kernel
{
public:
    static Kernel &instance();

    std::mutex &lock() { return mLock; }
    std::condition_variable &changed() { return mChanged; }

    HANDLE insert(std::shared_ptr<KernelObject> object);
    std::shared_ptr<KernelObject> object(HANDLE handle);
    template <typename T> std::shared_ptr<T> objectAs(HANDLE handle)
    {
        return std::dynamic_pointer_cast<T>(object(handle));
    }
    std::shared_ptr<KernelObject> take(HANDLE handle);
    size_t handleCount();

    std::shared_ptr<Event> namedEvent(const std::string &name, bool manualReset, bool initialState,
                                      bool &existed);

    // Devices, guarded by the kernel lock.
    std::map<std::string, std::shared_ptr<DeviceEntry>> devices;
    std::vector<std::shared_ptr<DeviceEntry>> classOrder;
    EXECUTION_STATE executionState = 0;
    uint64_t nextFile = 1;

    void loadDriversOnce();
    bool driverLoading = true;

private:
    std::mutex mLock;
    std::condition_variable mChanged;
    std::unordered_map<uintptr_t, std::shared_ptr<KernelObject>> mHandles;
    std::unordered_map<std::string, std::weak_ptr<Event>> mNamedEvents;
    uintptr_t mNextHandle = 1;
    bool mDriversLoaded = false;
};

} // namespace Win32
