#include "platform/ShutdownSignal.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <windows.h>

namespace {

// Runs on a thread of its own: hand the quit to the event loop.
BOOL WINAPI onConsoleEvent(DWORD event)
{
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT)
        return FALSE;
    QMetaObject::invokeMethod(QCoreApplication::instance(), "quit", Qt::QueuedConnection);
    return TRUE;
}

} // namespace

bool ShutdownSignal::install(QCoreApplication *)
{
    return SetConsoleCtrlHandler(onConsoleEvent, TRUE) != 0;
}
