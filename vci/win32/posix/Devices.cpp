/*
 * Carries CreateFileA, DeviceIoControl, ReadFile, WriteFile, GetOverlappedResult and CancelIo over
 * to registered devices, and keeps the device table that DeviceRegistry edits. CreateFileA looks a
 * path up in the kernel's device map, gives the device's open a new file number, and stores a
 * FileObject as the handle. Each I/O call wraps its arguments in a Request and hands it to the
 * device. It then waits on the kernel condition variable until the request is done, or returns
 * ERROR_IO_PENDING on an overlapped handle given an OVERLAPPED. A finishing Request writes its
 * result into the caller's OVERLAPPED and sets its event under the kernel lock, which is what
 * GetOverlappedResult and waits read.
 */
#include "Kernel.h"

#include <algorithm>
#include <cstring>

namespace Win32 {

namespace {

// What Internal holds while a request is in flight.
constexpr ULONG_PTR kStatusPending = 0x103;


// A request and its completion. State is guarded by the kernel lock.
class Request : public IoRequest
{
public:
    // A driver calls this to keep the request for later; without it, DeviceIoControl and transfer
    // fail the request with ERROR_GEN_FAILURE as soon as the device's handler returns.
    void markPending() override
    {
        std::lock_guard<std::mutex> guard(Kernel::instance().lock());
        pending = true;
    }

    // Only the first completion counts: a driver finishing after an abort, or a second time,
    // changes nothing. The notify wakes every thread waiting on the kernel condition variable, and
    // each rechecks its own condition.
    void complete(DWORD error, DWORD bytes) override
    {
        Kernel &kernel = Kernel::instance();
        {
            std::lock_guard<std::mutex> guard(kernel.lock());
            if (done)
                return;
            finishLocked(error, bytes);
        }
        kernel.changed().notify_all();
    }

    // Copies at most outputSize bytes, so 100 bytes offered to a 64-byte buffer copy 64 and report
    // 64 on success. On an error the reported count is 0 even though the bytes were copied.
    // Returns false when the request was already finished, so the driver learns its data went
    // nowhere.
    bool deliver(DWORD error, const void *data, DWORD bytes) override
    {
        Kernel &kernel = Kernel::instance();
        {
            std::lock_guard<std::mutex> guard(kernel.lock());
            if (done)
                return false;
            const DWORD size = bytes < outputSize ? bytes : outputSize;
            if (output && data && size)
                std::memcpy(output, data, size);
            finishLocked(error, error == ERROR_SUCCESS ? size : 0);
        }
        kernel.changed().notify_all();
        return true;
    }

    // Requires the kernel lock.
    void finishLocked(DWORD error, DWORD bytes)
    {
        // The result goes both into the request, for the synchronous waiters, and into the
        // caller's OVERLAPPED, for GetOverlappedResult. Clearing caller means that OVERLAPPED is
        // written at most once.
        done = true;
        result = error;
        count = bytes;
        if (caller) {
            caller->InternalHigh = bytes;
            caller->Internal = error;
            caller = nullptr;
        }
        // setLocked rather than set, because the lock is already held; the callers of finishLocked
        // notify the condition variable after releasing it.
        if (callerEvent)
            callerEvent->setLocked();
    }

    // done turns true once, at the first completion; pending marks a request the driver kept for
    // later.
    bool done = false;
    bool pending = false;
    DWORD result = ERROR_SUCCESS;
    DWORD count = 0;
    // caller and callerEvent are set only for asynchronous requests.
    OVERLAPPED *caller = nullptr;
    std::shared_ptr<Event> callerEvent;
};

// What a CreateFileA handle holds. The shared pointer keeps the entry alive after its device is
// unplugged, so the removed flag stays readable. It also holds the file number the device's open
// was given and whether the handle was opened with FILE_FLAG_OVERLAPPED.
class FileObject : public KernelObject
{
public:
    FileObject(std::shared_ptr<DeviceEntry> entry, uint64_t file, bool overlapped)
        : entry(std::move(entry)), file(file), overlapped(overlapped)
    {
    }
    void handleClosed() override
    {
        // Aborting first wakes the waiters of this handle's reads and writes with
        // ERROR_OPERATION_ABORTED, before the file number is passed to the device's close.
        abortTransfers();
        entry->device->close(file);
    }
    // Ends the reads and writes still pending on this handle.
    void abortTransfers();

    const std::shared_ptr<DeviceEntry> entry;
    const uint64_t file;
    const bool overlapped;
    // ReadFile and WriteFile requests in flight, guarded by the kernel lock.
    std::vector<std::weak_ptr<Request>> transfers;
};

void FileObject::abortTransfers()
{
    Kernel &kernel = Kernel::instance();
    {
        std::lock_guard<std::mutex> guard(kernel.lock());
        // Requests already freed or done are skipped, and the list is emptied either way.
        // DeviceIoControl requests are never in this list.
        for (const std::weak_ptr<Request> &weak : transfers) {
            std::shared_ptr<Request> request = weak.lock();
            if (request && !request->done)
                request->finishLocked(ERROR_OPERATION_ABORTED, 0);
        }
        transfers.clear();
    }
    kernel.changed().notify_all();
}

// Gives a null pointer for an unknown path. A returned entry stays usable after a later removal,
// which only marks it.
std::shared_ptr<DeviceEntry> findPresent(Kernel &kernel, const std::string &path)
{
    std::lock_guard<std::mutex> guard(kernel.lock());
    const auto found = kernel.devices.find(path);
    return found == kernel.devices.end() ? nullptr : found->second;
}

void unplugLocked(Kernel &kernel, const std::string &path)
{
    const auto found = kernel.devices.find(path);
    if (found == kernel.devices.end())
        return;
    // The entry is marked before it leaves the map, so handles already open on it fail new
    // requests with ERROR_DEVICE_NOT_CONNECTED. An unknown path is ignored.
    found->second->removed = true;
    // add pushes each entry once, so classOrder holds at most one copy of it and the loop can stop
    // at the first match.
    for (auto it = kernel.classOrder.begin(); it != kernel.classOrder.end(); ++it) {
        if (*it == found->second) {
            kernel.classOrder.erase(it);
            break;
        }
    }
    kernel.devices.erase(found);
}

} // namespace

// The entry is built before the lock is taken. Adding a path that is already registered first
// unplugs the old entry, which cuts off its open handles. Entries without an interface class can
// be opened by path only, as SetupDiGetClassDevsA enumerates classOrder in the order of
// registration.
void DeviceRegistry::add(const std::string &path, std::shared_ptr<Device> device, const GUID *interfaceClass)
{
    Kernel &kernel = Kernel::instance();
    auto entry = std::make_shared<DeviceEntry>();
    entry->path = path;
    entry->device = std::move(device);
    entry->hasClass = interfaceClass != nullptr;
    if (interfaceClass)
        entry->interfaceClass = *interfaceClass;
    std::lock_guard<std::mutex> guard(kernel.lock());
    unplugLocked(kernel, path);
    kernel.devices[path] = entry;
    if (entry->hasClass)
        kernel.classOrder.push_back(entry);
}

void DeviceRegistry::remove(const std::string &path)
{
    Kernel &kernel = Kernel::instance();
    std::lock_guard<std::mutex> guard(kernel.lock());
    unplugLocked(kernel, path);
}

void DeviceRegistry::removeAll()
{
    Kernel &kernel = Kernel::instance();
    std::lock_guard<std::mutex> guard(kernel.lock());
    // Unplugs one by one rather than clearing the map, so every entry is marked removed for the
    // handles still open on it.
    while (!kernel.devices.empty())
        unplugLocked(kernel, kernel.devices.begin()->first);
}

std::shared_ptr<KernelEvent> DeviceRegistry::referenceEvent(uint64_t handleValue)
{
    // Turns a handle passed as an integer back into a HANDLE; the result is null when the handle
    // is unknown or is not an event.
    return Kernel::instance().objectAs<Event>(reinterpret_cast<HANDLE>(static_cast<uintptr_t>(handleValue)));
}

EXECUTION_STATE DeviceRegistry::executionState()
{
    Kernel &kernel = Kernel::instance();
    std::lock_guard<std::mutex> guard(kernel.lock());
    return kernel.executionState;
}

size_t DeviceRegistry::openHandles()
{
    return Kernel::instance().handleCount();
}

void DeviceRegistry::setDriverLoading(bool enabled)
{
    Kernel &kernel = Kernel::instance();
    std::lock_guard<std::mutex> guard(kernel.lock());
    // Read by each loadDriversOnce call until drivers have been loaded once; after that it has no
    // effect.
    kernel.driverLoading = enabled;
}

} // namespace Win32

using namespace Win32;

extern "C" {

HANDLE WINAPI CreateFileA(LPCSTR fileName, DWORD access, DWORD shareMode, LPSECURITY_ATTRIBUTES,
                          DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE)
{
    Kernel &kernel = Kernel::instance();
    // Runs before the lookup, so devices that the drivers library registers are visible on the
    // first open.
    kernel.loadDriversOnce();
    std::shared_ptr<DeviceEntry> entry = fileName ? findPresent(kernel, fileName) : nullptr;
    if (!entry) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    OpenRequest request;
    {
        std::lock_guard<std::mutex> guard(kernel.lock());
        // Taken from a counter under the lock, starting at 1, so two opens of the same path get
        // distinct numbers.
        request.file = kernel.nextFile++;
    }
    request.access = access;
    request.shareMode = shareMode;
    request.disposition = creationDisposition;
    request.flags = flagsAndAttributes;
    // The device may refuse with a Win32 error; it becomes the last error and no handle is made.
    const DWORD error = entry->device->open(request);
    if (error != ERROR_SUCCESS) {
        SetLastError(error);
        return INVALID_HANDLE_VALUE;
    }
    // Only the FILE_FLAG_OVERLAPPED bit is kept here; the other flags reach the device only
    // through the open request.
    const bool overlapped = (flagsAndAttributes & FILE_FLAG_OVERLAPPED) != 0;
    HANDLE handle = kernel.insert(std::make_shared<FileObject>(entry, request.file, overlapped));
    SetLastError(ERROR_SUCCESS);
    return handle;
}

BOOL WINAPI DeviceIoControl(HANDLE device, DWORD ioControlCode, LPVOID inBuffer, DWORD inBufferSize,
                            LPVOID outBuffer, DWORD outBufferSize, LPDWORD bytesReturned,
                            LPOVERLAPPED overlapped)
{
    Kernel &kernel = Kernel::instance();
    std::shared_ptr<FileObject> file = kernel.objectAs<FileObject>(device);
    if (!file) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    auto request = std::make_shared<Request>();
    request->file = file->file;
    request->code = ioControlCode;
    // The input is copied, so the caller may reuse its buffer once the call returns. The output is
    // written in place, so an asynchronous caller has to keep that buffer until completion.
    if (inBuffer && inBufferSize) {
        const auto *in = static_cast<const uint8_t *>(inBuffer);
        request->input.assign(in, in + inBufferSize);
    }
    request->output = outBuffer;
    request->outputSize = outBuffer ? outBufferSize : 0;
    // The call runs asynchronously only when the handle was opened overlapped and an OVERLAPPED is
    // passed; either one alone gives a blocking call.
    const bool asynchronous = file->overlapped && overlapped;
    request->overlapped = asynchronous;
    {
        std::lock_guard<std::mutex> guard(kernel.lock());
        // Checked under the lock because unplugLocked sets the flag under it.
        if (file->entry->removed) {
            SetLastError(ERROR_DEVICE_NOT_CONNECTED);
            return FALSE;
        }
        if (asynchronous) {
            // Set to the pending value before the device sees the request, so a
            // GetOverlappedResult issued before the device answers still waits.
            overlapped->Internal = kStatusPending;
            overlapped->InternalHigh = 0;
            request->caller = overlapped;
        }
    }
    if (asynchronous)
        request->callerEvent = kernel.objectAs<Event>(overlapped->hEvent);

    // Called without the kernel lock, so the handler may finish the request at once through
    // complete or deliver, which take the lock themselves.
    file->entry->device->control(request);

    std::unique_lock<std::mutex> guard(kernel.lock());
    // A driver must complete or keep what it is handed.
    if (!request->done && !request->pending)
        request->finishLocked(ERROR_GEN_FAILURE, 0);
    // On a blocking call, a pending request falls through to the wait below, which lasts until a
    // driver thread completes it.
    if (request->pending && asynchronous) {
        SetLastError(ERROR_IO_PENDING);
        return FALSE;
    }
    // Returns at once for a request that is already done; otherwise the predicate is rechecked on
    // each notify_all from any completion or event.
    kernel.changed().wait(guard, [&request] { return request->done; });
    if (bytesReturned)
        *bytesReturned = request->count;
    SetLastError(request->result);
    return request->result == ERROR_SUCCESS ? TRUE : FALSE;
}

// The handle is unused; only the OVERLAPPED filled by DeviceIoControl, ReadFile or WriteFile is
// read, under the lock that finishLocked writes it under. With wait false, a request still in
// flight gives ERROR_IO_INCOMPLETE.
BOOL WINAPI GetOverlappedResult(HANDLE, LPOVERLAPPED overlapped, LPDWORD bytesTransferred, BOOL wait)
{
    Kernel &kernel = Kernel::instance();
    std::unique_lock<std::mutex> guard(kernel.lock());
    if (overlapped->Internal == kStatusPending) {
        if (!wait) {
            SetLastError(ERROR_IO_INCOMPLETE);
            return FALSE;
        }
        kernel.changed().wait(guard, [overlapped] { return overlapped->Internal != kStatusPending; });
    }
    // The count is stored even on failure, for example 0 after an abort.
    if (bytesTransferred)
        *bytesTransferred = static_cast<DWORD>(overlapped->InternalHigh);
    if (overlapped->Internal != ERROR_SUCCESS) {
        SetLastError(static_cast<DWORD>(overlapped->Internal));
        return FALSE;
    }
    return TRUE;
}

} // extern "C"

namespace {

enum class Transfer { Read, Write };

// ReadFile and WriteFile: the request goes to the device's read or write,
// which completes it at once or later; an overlapped handle returns at once
// with ERROR_IO_PENDING while it is in flight.
BOOL transfer(Transfer kind, HANDLE handle, void *buffer, DWORD size, LPDWORD bytesDone, LPOVERLAPPED overlapped)
{
    Kernel &kernel = Kernel::instance();
    std::shared_ptr<FileObject> file = kernel.objectAs<FileObject>(handle);
    if (!file) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    auto request = std::make_shared<Request>();
    request->file = file->file;
    // A write copies the caller's data into the request; a read writes straight into the caller's
    // buffer, with size 0 when that buffer is null.
    if (kind == Transfer::Write) {
        const auto *in = static_cast<const uint8_t *>(buffer);
        if (in && size)
            request->input.assign(in, in + size);
    } else {
        request->output = buffer;
        request->outputSize = buffer ? size : 0;
    }
    const bool asynchronous = file->overlapped && overlapped;
    request->overlapped = asynchronous;
    std::shared_ptr<Event> callerEvent = asynchronous ? kernel.objectAs<Event>(overlapped->hEvent) : nullptr;
    // The event tells of this request only.
    if (callerEvent)
        callerEvent->reset();
    {
        std::lock_guard<std::mutex> guard(kernel.lock());
        if (file->entry->removed) {
            SetLastError(ERROR_DEVICE_NOT_CONNECTED);
            return FALSE;
        }
        if (asynchronous) {
            overlapped->Internal = kStatusPending;
            overlapped->InternalHigh = 0;
            request->caller = overlapped;
            request->callerEvent = callerEvent;
        }
        // Expired entries are pruned on each new transfer, so the list does not grow with finished
        // requests. Weak pointers keep the list from holding requests alive.
        file->transfers.erase(std::remove_if(file->transfers.begin(), file->transfers.end(),
                                             [](const std::weak_ptr<Request> &weak) { return weak.expired(); }),
                              file->transfers.end());
        file->transfers.push_back(request);
    }
    if (kind == Transfer::Write)
        file->entry->device->write(request);
    else
        file->entry->device->read(request);

    std::unique_lock<std::mutex> guard(kernel.lock());
    if (!request->done && !request->pending)
        request->finishLocked(ERROR_GEN_FAILURE, 0);
    // An asynchronous request that is still not done returns ERROR_IO_PENDING; one the device
    // finished before returning reports its result at once.
    if (!request->done && asynchronous) {
        SetLastError(ERROR_IO_PENDING);
        return FALSE;
    }
    kernel.changed().wait(guard, [&request] { return request->done; });
    if (bytesDone)
        *bytesDone = request->count;
    SetLastError(request->result);
    return request->result == ERROR_SUCCESS ? TRUE : FALSE;
}

} // namespace

extern "C" {

BOOL WINAPI ReadFile(HANDLE file, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead, LPOVERLAPPED overlapped)
{
    return transfer(Transfer::Read, file, buffer, bytesToRead, bytesRead, overlapped);
}

BOOL WINAPI WriteFile(HANDLE file, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten,
                      LPOVERLAPPED overlapped)
{
    // The const_cast only fits the shared signature: on a write the buffer is copied as input and
    // never stored as output.
    return transfer(Transfer::Write, file, const_cast<void *>(buffer), bytesToWrite, bytesWritten, overlapped);
}

// Completes the handle's pending reads and writes with ERROR_OPERATION_ABORTED itself, then passes
// the file number to the device's cancel. Returns TRUE for any file handle.
BOOL WINAPI CancelIo(HANDLE handle)
{
    std::shared_ptr<FileObject> file = Kernel::instance().objectAs<FileObject>(handle);
    if (!file) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    file->abortTransfers();
    file->entry->device->cancel(file->file);
    return TRUE;
}

} // extern "C"
