/*
 * Lists device interfaces by class for callers of the SetupDi functions. SetupDiGetClassDevsA
 * copies the paths of the registered devices of one interface class into a DeviceInfoSet handle,
 * in the order of classOrder. SetupDiEnumDeviceInterfaces then puts a token for each index into
 * Reserved, and SetupDiGetDeviceInterfaceDetailA uses that token to copy the path out. The set is
 * a snapshot: devices added or removed afterwards do not change it.
 */
#include "Kernel.h"

#include <cstring>
#include <vector>

namespace Win32 {

namespace {

// Set by SetupDiGetDeviceInterfaceDetailA into Reserved: member index + 1.
class DeviceInfoSet : public KernelObject
{
public:
    // Only this class is accepted when the set is enumerated.
    GUID interfaceClass{};
    std::vector<std::string> paths;
};

bool sameGuid(const GUID &a, const GUID &b)
{
    // Compares the whole GUID byte by byte.
    return std::memcmp(&a, &b, sizeof(GUID)) == 0;
}

} // namespace

} // namespace Win32

using namespace Win32;

extern "C" {

HDEVINFO WINAPI SetupDiGetClassDevsA(const GUID *classGuid, LPCSTR, HWND, DWORD flags)
{
    Kernel &kernel = Kernel::instance();
    kernel.loadDriversOnce();
    // Only interface enumeration with an explicit class is handled; the enumerator, the window and
    // the other flags are ignored.
    if (!classGuid || !(flags & DIGCF_DEVICEINTERFACE)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    auto set = std::make_shared<DeviceInfoSet>();
    set->interfaceClass = *classGuid;
    {
        std::lock_guard<std::mutex> guard(kernel.lock());
        for (const auto &entry : kernel.classOrder) {
            if (sameGuid(entry->interfaceClass, *classGuid))
                set->paths.push_back(entry->path);
        }
    }
    HDEVINFO handle = kernel.insert(set);
    SetLastError(ERROR_SUCCESS);
    return handle;
}

BOOL WINAPI SetupDiEnumDeviceInterfaces(HDEVINFO handle, PSP_DEVINFO_DATA, const GUID *interfaceClass,
                                        DWORD memberIndex, PSP_DEVICE_INTERFACE_DATA data)
{
    std::shared_ptr<DeviceInfoSet> set = Kernel::instance().objectAs<DeviceInfoSet>(handle);
    if (!set) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!interfaceClass || !data || data->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA)) {
        // A null data pointer gives ERROR_INVALID_PARAMETER; a null class or a wrong cbSize gives
        // ERROR_INVALID_USER_BUFFER.
        SetLastError(!data ? ERROR_INVALID_PARAMETER : ERROR_INVALID_USER_BUFFER);
        return FALSE;
    }
    // With two paths, indexes 0 and 1 succeed and index 2 ends the enumeration with
    // ERROR_NO_MORE_ITEMS; a different class ends it the same way.
    if (!sameGuid(*interfaceClass, set->interfaceClass) || memberIndex >= set->paths.size()) {
        SetLastError(ERROR_NO_MORE_ITEMS);
        return FALSE;
    }
    data->InterfaceClassGuid = set->interfaceClass;
    data->Flags = 1; // active
    // The added 1 keeps 0 free for a structure this enumeration never filled, which the detail
    // call rejects.
    data->Reserved = memberIndex + 1;
    return TRUE;
}

BOOL WINAPI SetupDiGetDeviceInterfaceDetailA(HDEVINFO handle, PSP_DEVICE_INTERFACE_DATA data,
                                             PSP_DEVICE_INTERFACE_DETAIL_DATA_A detail, DWORD detailSize,
                                             LPDWORD requiredSize, PSP_DEVINFO_DATA)
{
    std::shared_ptr<DeviceInfoSet> set = Kernel::instance().objectAs<DeviceInfoSet>(handle);
    if (!set) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!data || data->Reserved == 0 || data->Reserved > set->paths.size()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const std::string &path = set->paths[data->Reserved - 1];
    // Counts the fixed part up to DevicePath, then the path and its terminating zero, so a
    // 20-character path needs that offset plus 21.
    const DWORD needed =
        static_cast<DWORD>(offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath) + path.size() + 1);
    if (requiredSize)
        *requiredSize = needed;
    if (!detail) {
        // With no buffer and detailSize 0 the call fails with ERROR_INSUFFICIENT_BUFFER after
        // storing requiredSize, for a second call with a buffer. A null buffer with a nonzero size
        // gives ERROR_INVALID_USER_BUFFER.
        SetLastError(detailSize ? ERROR_INVALID_USER_BUFFER : ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    // cbSize must be the size of the fixed structure, not the buffer size given in detailSize.
    if (detail->cbSize != sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A)) {
        SetLastError(ERROR_INVALID_USER_BUFFER);
        return FALSE;
    }
    if (detailSize < needed) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    char *text = reinterpret_cast<char *>(detail) + offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath);
    std::memcpy(text, path.c_str(), path.size() + 1);
    return TRUE;
}

BOOL WINAPI SetupDiDestroyDeviceInfoList(HDEVINFO handle)
{
    Kernel &kernel = Kernel::instance();
    // The type check refuses event and file handles here instead of dropping them.
    if (!kernel.objectAs<DeviceInfoSet>(handle)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    kernel.take(handle);
    return TRUE;
}

} // extern "C"
