#pragma once

class QCoreApplication;

// Makes the application quit its event loop when the user interrupts the
// program (Ctrl+C) or the system asks it to terminate.
class ShutdownSignal
{
public:
    static bool install(QCoreApplication *app);
};
