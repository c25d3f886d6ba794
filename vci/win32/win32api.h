/*
 * The one header through which the card adapter libraries reach the
 * platform. On Windows it is the system's own headers; elsewhere it is the
 * small Win32 subset of this folder, served by the vciwin32 library, whose
 * devices are user-space driver stand-ins (DeviceRegistry.h).
 */
#ifndef ORVALIX_WIN32API_H
#define ORVALIX_WIN32API_H

#if defined(_WIN32)
#include <windows.h>
// After windows.h, which it builds on.
#include <setupapi.h>
#else
#include "posix/Win32Subset.h"
#endif

#endif /* ORVALIX_WIN32API_H */
