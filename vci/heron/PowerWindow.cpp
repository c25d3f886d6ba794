/*
 * Creates a window that is never shown, solely to receive WM_POWERBROADCAST, and turns system
 * suspend and resume notices into calls on the adapters. The window procedure is static, so the
 * adapters are reached through the file-level pointer that the constructor sets and the destructor
 * clears.
 */
#include "PowerWindow.h"

#include "HeronAdapters.h"

namespace {

constexpr char kClassName[] = "PowerHelperWnd";

// The one set of adapters the window serves; the library has one window.
HeronAdapters *gAdapters = nullptr;

} // namespace

PowerWindow::PowerWindow(HeronAdapters &adapters)
{
    gAdapters = &adapters;
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = &PowerWindow::procedure;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = kClassName;
    RegisterClassA(&windowClass);
    mWindow = CreateWindowExA(0, kClassName, kClassName, 0, 0, 0, 0, 0, nullptr, nullptr,
                              windowClass.hInstance, nullptr);
}

PowerWindow::~PowerWindow()
{
    if (mWindow)
        DestroyWindow(mWindow);
    UnregisterClassA(kClassName, GetModuleHandleA(nullptr));
    gAdapters = nullptr;
}

LRESULT WINAPI PowerWindow::procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Messages that arrive before the pointer is set or after it is cleared fall through to
    // default handling.
    if (message != WM_POWERBROADCAST || !gAdapters)
        return DefWindowProcA(window, message, wParam, lParam);
    if (wParam == PBT_APMSUSPEND)
        gAdapters->suspend();
    else if (wParam == PBT_APMRESUMESUSPEND)
        gAdapters->resume();
    // TRUE is returned for every power broadcast, including events other than suspend and resume.
    return TRUE;
}
