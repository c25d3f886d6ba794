/*
 * Finds the folder of the executable or DLL holding this code from this function's address,
 * without changing the module's reference count.
 */
#include "platform/LibraryLocation.h"

#include <QFileInfo>
#include <windows.h>

namespace Platform {

QString libraryDirectory()
{
    HMODULE module = nullptr;
    const DWORD flags = GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT;
    if (!GetModuleHandleExW(flags, reinterpret_cast<LPCWSTR>(&libraryDirectory), &module))
        return QString();
    wchar_t path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(module, path, MAX_PATH);
    // A length of MAX_PATH means the path was cut short, so it counts as unknown.
    if (length == 0 || length >= MAX_PATH)
        return QString();
    return QFileInfo(QString::fromWCharArray(path, static_cast<int>(length))).absolutePath();
}

} // namespace Platform
