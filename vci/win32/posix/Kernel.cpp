/*
 * Holds the layer's single kernel: the handle table, named events, the per-thread last error and
 * the one-time loading of card drivers, together with the Win32 calls on handles and events.
 * Handles map to shared objects in a table guarded by one mutex. Waits sleep on the one condition
 * variable paired with that mutex, and code that can end a wait changes state under the lock and
 * then notifies all waiters.
 */
#include "Kernel.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <string>

namespace Win32 {

namespace {

// Kept per thread, as GetLastError is on Windows; it starts at ERROR_SUCCESS on each new thread.
thread_local DWORD tLastError = ERROR_SUCCESS;

// Handle values are multiples of four, as on Windows, and never 0 or -1.
uintptr_t toKey(HANDLE handle)
{
    return reinterpret_cast<uintptr_t>(handle);
}

// Finds the directory of the shared object containing this function through dladdr. Gives an empty
// string when dladdr fails and "." for a bare file name, so "/usr/lib/libx.so" gives "/usr/lib".
std::string libraryDirectory()
{
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void *>(&libraryDirectory), &info) || !info.dli_fname)
        return {};
    const std::string path(info.dli_fname);
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

} // namespace

void Event::set()
{
    Kernel &kernel = Kernel::instance();
    {
        std::lock_guard<std::mutex> guard(kernel.lock());
        mSignalled = true;
    }
    // Notifies after releasing the lock; each woken waiter rechecks tryTake under it.
    kernel.changed().notify_all();
}

void Event::reset()
{
    std::lock_guard<std::mutex> guard(Kernel::instance().lock());
    // No notify, because clearing a signal never lets a wait finish.
    mSignalled = false;
}

bool Event::tryTake()
{
    if (!mSignalled)
        return false;
    // An auto-reset event is consumed by the wait that takes it, so one SetEvent releases one
    // waiter even though all are woken. A manual-reset event stays set for all of them.
    if (!mManual)
        mSignalled = false;
    return true;
}

Kernel &Kernel::instance()
{
    // Never destroyed: libraries close their handles from their own exit
    // code, which may run after this library's.
    static Kernel *kernel = new Kernel;
    return *kernel;
}

HANDLE Kernel::insert(std::shared_ptr<KernelObject> object)
{
    std::lock_guard<std::mutex> guard(mLock);
    // A counter starting at 1 gives keys 4, 8, 12 and so on; the counter only grows, so keys are
    // not reused.
    const uintptr_t key = 4 * mNextHandle++;
    mHandles.emplace(key, std::move(object));
    return reinterpret_cast<HANDLE>(key);
}

std::shared_ptr<KernelObject> Kernel::object(HANDLE handle)
{
    std::lock_guard<std::mutex> guard(mLock);
    const auto found = mHandles.find(toKey(handle));
    return found == mHandles.end() ? nullptr : found->second;
}

std::shared_ptr<KernelObject> Kernel::take(HANDLE handle)
{
    std::lock_guard<std::mutex> guard(mLock);
    const auto found = mHandles.find(toKey(handle));
    if (found == mHandles.end())
        return nullptr;
    // The handle leaves the table, so a second CloseHandle on the same value fails; the object
    // lives on while other holders keep it.
    std::shared_ptr<KernelObject> object = std::move(found->second);
    mHandles.erase(found);
    return object;
}

size_t Kernel::handleCount()
{
    std::lock_guard<std::mutex> guard(mLock);
    return mHandles.size();
}

std::shared_ptr<Event> Kernel::namedEvent(const std::string &name, bool manualReset, bool initialState,
                                          bool &existed)
{
    std::lock_guard<std::mutex> guard(mLock);
    // Named events are held weakly. Once no handle or request keeps one, the next CreateEventA
    // with that name makes a new event with the new arguments. For an existing event, manualReset
    // and initialState are ignored.
    std::weak_ptr<Event> &slot = mNamedEvents[name];
    std::shared_ptr<Event> event = slot.lock();
    existed = event != nullptr;
    if (!event) {
        event = std::make_shared<Event>(manualReset, initialState);
        slot = event;
    }
    return event;
}

void Kernel::loadDriversOnce()
{
    {
        std::lock_guard<std::mutex> guard(mLock);
        if (mDriversLoaded || !driverLoading)
            return;
        // Set under the lock before loading, so concurrent first callers load the library once.
        mDriversLoaded = true;
    }
    const char *chosen = std::getenv("ORVALIX_CARD_DRIVERS");
    // ORVALIX_CARD_DRIVERS picks the library, and "none" loads nothing. An unset or empty value
    // falls back to libcarddrivers.so beside this library.
    std::string path = chosen && *chosen ? std::string(chosen) : libraryDirectory() + "/libcarddrivers.so";
    if (path == "none")
        return;
    // Stays loaded for the life of the process, as drivers do. Without it
    // there are no cards, which the libraries report as such.
    if (!dlopen(path.c_str(), RTLD_NOW | RTLD_GLOBAL))
        std::fprintf(stderr, "vciwin32: no card drivers: %s\n", dlerror());
}

} // namespace Win32

using namespace Win32;

extern "C" {

DWORD WINAPI GetLastError(void)
{
    return tLastError;
}

void WINAPI SetLastError(DWORD error)
{
    tLastError = error;
}

BOOL WINAPI CloseHandle(HANDLE handle)
{
    std::shared_ptr<KernelObject> object = Kernel::instance().take(handle);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Runs after the handle has left the table and outside the lock, so a FileObject's abort and
    // close can take the lock themselves.
    object->handleClosed();
    return TRUE;
}

HANDLE WINAPI CreateEventA(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCSTR name)
{
    Kernel &kernel = Kernel::instance();
    std::shared_ptr<Event> event;
    bool existed = false;
    if (name)
        event = kernel.namedEvent(name, manualReset != FALSE, initialState != FALSE, existed);
    else
        event = std::make_shared<Event>(manualReset != FALSE, initialState != FALSE);
    HANDLE handle = kernel.insert(event);
    // Reopening a named event gives a new handle to the same Event and sets ERROR_ALREADY_EXISTS
    // although the call succeeds.
    SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
}

BOOL WINAPI SetEvent(HANDLE handle)
{
    std::shared_ptr<Event> event = Kernel::instance().objectAs<Event>(handle);
    if (!event) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    event->set();
    return TRUE;
}

BOOL WINAPI ResetEvent(HANDLE handle)
{
    std::shared_ptr<Event> event = Kernel::instance().objectAs<Event>(handle);
    if (!event) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    event->reset();
    return TRUE;
}

DWORD WINAPI WaitForSingleObject(HANDLE handle, DWORD milliseconds)
{
    Kernel &kernel = Kernel::instance();
    std::shared_ptr<Event> event = kernel.objectAs<Event>(handle);
    // Only events can be waited on; any other handle gives WAIT_FAILED.
    if (!event) {
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    std::unique_lock<std::mutex> guard(kernel.lock());
    const auto taken = [&event] { return event->tryTake(); };
    if (milliseconds == INFINITE) {
        kernel.changed().wait(guard, taken);
        return WAIT_OBJECT_0;
    }
    // A timeout of 0 only tests the event.
    return kernel.changed().wait_for(guard, std::chrono::milliseconds(milliseconds), taken) ? WAIT_OBJECT_0
                                                                                            : WAIT_TIMEOUT;
}

// Only records the flags for DeviceRegistry::executionState and hands back the previous ones.
EXECUTION_STATE WINAPI SetThreadExecutionState(EXECUTION_STATE flags)
{
    Kernel &kernel = Kernel::instance();
    std::lock_guard<std::mutex> guard(kernel.lock());
    const EXECUTION_STATE previous = kernel.executionState;
    kernel.executionState = flags;
    return previous;
}

} // extern "C"
