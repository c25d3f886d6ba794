/*
 * The device registry from C (and so from any language with a C foreign
 * function interface), for clients outside this repository that play a
 * card's driver: each request reaches a handler function, which records it
 * and answers. Systems without Win32 only.
 */
#ifndef ORVALIX_STANDINDEVICES_H
#define ORVALIX_STANDINDEVICES_H

#include "win32api.h"

#ifdef __cplusplus
extern "C" {
#endif

/*
 * One device-control request. The handler fills the output buffer, sets
 * *bytes and returns 0 for success or a Win32 error code. Setting
 * *pendingMs (initially -1) to 0 or more makes the request pending and
 * completes it that many milliseconds later from another thread.
 */
typedef DWORD (*StandInHandler)(void *context, uint64_t file, DWORD code, const uint8_t *input,
                                DWORD inputSize, uint8_t *output, DWORD outputSize, DWORD *bytes,
                                int32_t *pendingMs);

/* Call before anything else of the layer to bring no drivers of our own. */
WIN32API_EXPORT void StandIn_setDriverLoading(int enabled);
/* interfaceClass may be null: then the device has only its path. */
WIN32API_EXPORT void StandIn_addDevice(const char *path, const GUID *interfaceClass, StandInHandler handler,
                                       void *context);
WIN32API_EXPORT void StandIn_removeDevice(const char *path);
/* The flags of the last SetThreadExecutionState call. */
WIN32API_EXPORT DWORD StandIn_executionState(void);

#ifdef __cplusplus
}
#endif

#endif /* ORVALIX_STANDINDEVICES_H */
