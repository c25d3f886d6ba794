/*
 * Passes the text as UTF-16 to the Windows debugger output channel.
 */
#include "platform/DebugOutput.h"

#include <windows.h>

namespace Platform {

void writeDebugOutput(const QString &text)
{
    OutputDebugStringW(reinterpret_cast<const wchar_t *>(text.utf16()));
}

} // namespace Platform
