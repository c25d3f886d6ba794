#pragma once

#include <win32api.h>

class HeronAdapters;

// The hidden window "PowerHelperWnd" that receives the system's power
// broadcasts: suspend closes the open adapters, resume brings them back.
class PowerWindow
{
public:
    explicit PowerWindow(HeronAdapters &adapters);
    ~PowerWindow();
    PowerWindow(const PowerWindow &) = delete;
    PowerWindow &operator=(const PowerWindow &) = delete;

private:
    static LRESULT WINAPI procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    HWND mWindow = nullptr;
};
