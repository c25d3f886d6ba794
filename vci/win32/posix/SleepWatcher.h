#pragma once

// The system's own sleep notification on Linux: logind's PrepareForSleep
// signal on the system bus, delivered to the layer's windows as the power
// broadcasts of Windows. While it runs it holds a delay lock on sleep, so
// that the windows' owners can close their devices before the system
// sleeps. Without a system bus it does nothing.
namespace Win32 {

class SleepWatcher
{
public:
    // Runs while the layer has windows.
    static void windowCountChanged(int windows);
};

} // namespace Win32
