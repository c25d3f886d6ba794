// Waits on several objects, threads, the system-wide named mutex and the
// windows that receive power broadcasts.
#include "Kernel.h"
#include "SleepWatcher.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace Win32 {

namespace {

// Signalled when the thread's function has returned, as a thread handle is.
class ThreadObject : public Event
{
public:
    ThreadObject() : Event(true, false) {}
};

// A lock on a file in a directory shared by all processes of the user: the
// name exists while some handle holds the lock.
class NamedMutex : public KernelObject
{
public:
    explicit NamedMutex(int fd) : mFd(fd) {}
    // handleClosed can run before the destructor. Resetting mFd to -1 makes the second call do
    // nothing, so a descriptor number that has since been reused by another file is not closed.
    ~NamedMutex() override { handleClosed(); }
    void handleClosed() override
    {
        if (mFd >= 0)
            ::close(mFd);
        mFd = -1;
    }

private:
    // Descriptor that holds the exclusive flock. It is -1 for an unnamed mutex and for a handle
    // opened while another holder had the lock.
    int mFd;
};

// Picks the lock directory. An explicit environment setting comes first, then a subdirectory of
// the user's runtime directory, else a directory under /tmp whose name ends in the uid.
std::string objectDirectory()
{
    if (const char *chosen = std::getenv("ORVALIX_WIN32_OBJECTS"); chosen && *chosen)
        return chosen;
    if (const char *runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime)
        return std::string(runtime) + "/orvalix-objects";
    return "/tmp/orvalix-objects-" + std::to_string(getuid());
}

std::string objectFile(const std::string &name)
{
    std::string file = name;
    // Turns slashes and backslashes into '_' so the name cannot reach other directories. As a
    // result "a/b", "a\b" and "a_b" all share the file a_b.lock.
    for (char &c : file) {
        if (c == '/' || c == '\\')
            c = '_';
    }
    return objectDirectory() + "/" + file + ".lock";
}

struct Window
{
    WNDPROC procedure = nullptr;
};

// Window classes and windows; guarded by their own lock, never held while
// a window procedure runs.
struct Windows
{
    std::mutex lock;
    std::map<std::string, WNDPROC> classes;
    std::map<uintptr_t, Window> windows;
    // Window handles are 4 times this counter, so the first window is 4 and the second is 8. A
    // window handle is never 0.
    uintptr_t next = 1;

    static Windows &instance()
    {
        // Never deleted, so the registry stays usable during static destruction.
        static Windows *windows = new Windows;
        return *windows;
    }
};

} // namespace

// Copies the windows under the lock, then calls each procedure without it, so a procedure may
// create or destroy windows. The result is the number of procedures called.
int DeviceRegistry::broadcastPower(DWORD event)
{
    Windows &all = Windows::instance();
    std::vector<std::pair<uintptr_t, WNDPROC>> targets;
    {
        std::lock_guard<std::mutex> guard(all.lock);
        for (const auto &entry : all.windows)
            targets.emplace_back(entry.first, entry.second.procedure);
    }
    for (const auto &target : targets)
        target.second(reinterpret_cast<HWND>(target.first), WM_POWERBROADCAST, event, 0);
    return static_cast<int>(targets.size());
}

} // namespace Win32

using namespace Win32;

extern "C" {

// Waits until any one of the events or threads is signalled (all at once is
// not needed by the libraries and fails).
DWORD WINAPI WaitForMultipleObjects(DWORD count, const HANDLE *handles, BOOL waitAll, DWORD milliseconds)
{
    Kernel &kernel = Kernel::instance();
    // The limit of 64 handles matches the Win32 limit for one wait.
    if (!handles || count == 0 || count > 64 || waitAll) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    std::vector<std::shared_ptr<Event>> events;
    for (DWORD i = 0; i < count; ++i) {
        // Each handle must name an Event, and ThreadObject is one. A single handle of any other
        // kind fails the whole call.
        events.push_back(kernel.objectAs<Event>(handles[i]));
        if (!events.back()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return WAIT_FAILED;
        }
    }
    DWORD which = WAIT_TIMEOUT;
    // Runs with the kernel lock held at each wake-up. It takes at most one object: the lowest
    // index that tryTake accepts. With handles 0 and 2 both signalled, the result is WAIT_OBJECT_0
    // + 0 and handle 2 is left untaken.
    const auto taken = [&] {
        for (DWORD i = 0; i < count; ++i) {
            if (events[i]->tryTake()) {
                which = WAIT_OBJECT_0 + i;
                return true;
            }
        }
        return false;
    };
    std::unique_lock<std::mutex> guard(kernel.lock());
    // If wait_for times out while the predicate is still false, which keeps WAIT_TIMEOUT.
    if (milliseconds == INFINITE)
        kernel.changed().wait(guard, taken);
    else
        kernel.changed().wait_for(guard, std::chrono::milliseconds(milliseconds), taken);
    return which;
}

void WINAPI Sleep(DWORD milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

HANDLE WINAPI CreateThread(LPSECURITY_ATTRIBUTES, size_t, LPTHREAD_START_ROUTINE start, LPVOID parameter,
                           DWORD flags, LPDWORD threadId)
{
    if (!start || flags != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto thread = std::make_shared<ThreadObject>();
    // The handle is inserted before the thread starts, so it exists even if start returns at once.
    // The lambda shares ownership, so set() still has an object after the caller closes the
    // handle.
    HANDLE handle = Kernel::instance().insert(thread);
    std::thread([thread, start, parameter] {
        start(parameter);
        // The routine's DWORD result is dropped; only its completion is signalled.
        thread->set();
    }).detach();
    if (threadId)
        *threadId = static_cast<DWORD>(reinterpret_cast<uintptr_t>(handle));
    SetLastError(ERROR_SUCCESS);
    return handle;
}

// Threads of the layer never start suspended.
DWORD WINAPI ResumeThread(HANDLE)
{
    return 0;
}

HANDLE WINAPI CreateMutexA(LPSECURITY_ATTRIBUTES, BOOL, LPCSTR name)
{
    Kernel &kernel = Kernel::instance();
    if (!name) {
        // An unnamed mutex is a handle with no file behind it and never reports
        // ERROR_ALREADY_EXISTS.
        HANDLE handle = kernel.insert(std::make_shared<NamedMutex>(-1));
        SetLastError(ERROR_SUCCESS);
        return handle;
    }
    const std::string directory = objectDirectory();
    // The result is ignored. An existing directory is the usual case, and any other failure shows
    // up when open fails.
    mkdir(directory.c_str(), 0700);
    int fd = ::open(objectFile(name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        SetLastError(ERROR_GEN_FAILURE);
        return nullptr;
    }
    bool existed = false;
    // A non-blocking exclusive lock. Success makes this handle the holder. EWOULDBLOCK means
    // another handle holds it; the call still succeeds, with a lock-less handle and
    // ERROR_ALREADY_EXISTS. Any other error fails the call.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        existed = errno == EWOULDBLOCK;
        ::close(fd);
        fd = -1;
        if (!existed) {
            SetLastError(ERROR_GEN_FAILURE);
            return nullptr;
        }
    }
    HANDLE handle = kernel.insert(std::make_shared<NamedMutex>(fd));
    SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
}

HMODULE WINAPI GetModuleHandleA(LPCSTR)
{
    static int module;
    // Returns the same non-null address for every module name.
    return &module;
}

ATOM WINAPI RegisterClassA(const WNDCLASSA *windowClass)
{
    if (!windowClass || !windowClass->lpszClassName || !windowClass->lpfnWndProc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    Windows &all = Windows::instance();
    std::lock_guard<std::mutex> guard(all.lock);
    // A duplicate name keeps the first procedure and fails the call.
    if (!all.classes.emplace(windowClass->lpszClassName, windowClass->lpfnWndProc).second) {
        SetLastError(1410); // class already exists
        return 0;
    }
    // The atom is the class count after the insert, e.g. 3 for the third class.
    return static_cast<ATOM>(all.classes.size());
}

BOOL WINAPI UnregisterClassA(LPCSTR className, HINSTANCE)
{
    Windows &all = Windows::instance();
    std::lock_guard<std::mutex> guard(all.lock);
    return className && all.classes.erase(className) ? TRUE : FALSE;
}

HWND WINAPI CreateWindowExA(DWORD, LPCSTR className, LPCSTR, DWORD, int, int, int, int, HWND, HMENU,
                            HINSTANCE, LPVOID)
{
    Windows &all = Windows::instance();
    std::unique_lock<std::mutex> guard(all.lock);
    const auto found = className ? all.classes.find(className) : all.classes.end();
    if (found == all.classes.end()) {
        SetLastError(1407); // class does not exist
        return nullptr;
    }
    const uintptr_t key = 4 * all.next++;
    all.windows[key].procedure = found->second;
    const int windows = static_cast<int>(all.windows.size());
    // The count is taken under the lock, and the watcher is told after the lock is released.
    guard.unlock();
    SleepWatcher::windowCountChanged(windows);
    return reinterpret_cast<HWND>(key);
}

BOOL WINAPI DestroyWindow(HWND window)
{
    Windows &all = Windows::instance();
    std::unique_lock<std::mutex> guard(all.lock);
    if (!all.windows.erase(reinterpret_cast<uintptr_t>(window)))
        return FALSE;
    const int windows = static_cast<int>(all.windows.size());
    guard.unlock();
    // The watcher may be delivering a broadcast: never join it under the lock.
    SleepWatcher::windowCountChanged(windows);
    return TRUE;
}

LRESULT WINAPI DefWindowProcA(HWND, UINT, WPARAM, LPARAM)
{
    // Default handling does nothing and returns 0, which is not BROADCAST_QUERY_DENY.
    return 0;
}

} // extern "C"
