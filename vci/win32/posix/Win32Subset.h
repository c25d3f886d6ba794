/*
 * The part of the Win32 API that the card adapter libraries use, with the
 * platform's names, types, sizes and constant values, for systems without
 * it. Implemented by the vciwin32 library; its devices come from the
 * device registry (DeviceRegistry.h).
 */
#ifndef ORVALIX_WIN32SUBSET_H
#define ORVALIX_WIN32SUBSET_H

#include <stddef.h>
#include <stdint.h>

#define WINAPI
/* Keeps the API's functions exported even when the library is built with hidden visibility. WINAPI
   is empty because there is no calling convention to choose here. */
#define WIN32API_EXPORT __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

/* The fixed-width types keep the platform's sizes. DWORD and ULONG are 32 bits everywhere, while
   ULONG_PTR and the handle types follow the pointer size. */
typedef int BOOL;
typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef uint32_t ULONG;
typedef uintptr_t ULONG_PTR;
typedef char CHAR;
typedef void VOID;
typedef void *PVOID;
typedef void *LPVOID;
typedef const void *LPCVOID;
typedef const char *LPCSTR;
typedef DWORD *LPDWORD;
typedef void *HANDLE;
typedef void *HWND;
typedef void *HDEVINFO;
typedef DWORD EXECUTION_STATE;

#define TRUE 1
#define FALSE 0
/* A pointer with all bits set, distinct from the null handle that CreateThread and CreateMutexA
   return on failure. */
#define INVALID_HANDLE_VALUE ((HANDLE)(intptr_t)-1)
/* As a timeout, makes WaitForMultipleObjects wait with no limit. */
#define INFINITE 0xFFFFFFFFu

/* Same 16-byte layout as the platform GUID (4 + 2 + 2 + 8), so interface class GUIDs keep their
   field order and byte size. */
typedef struct _GUID
{
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
} GUID;
typedef const GUID *LPCGUID;

typedef struct _SECURITY_ATTRIBUTES
{
    DWORD nLength;
    LPVOID lpSecurityDescriptor;
    BOOL bInheritHandle;
} SECURITY_ATTRIBUTES, *LPSECURITY_ATTRIBUTES;

typedef struct _OVERLAPPED
{
    /* Pointer-sized, as on the platform, so the whole structure has the platform's size on 32- and
       64-bit systems alike. */
    ULONG_PTR Internal;
    ULONG_PTR InternalHigh;
    union
    {
        struct
        {
            DWORD Offset;
            DWORD OffsetHigh;
        };
        PVOID Pointer;
    };
    HANDLE hEvent;
} OVERLAPPED, *LPOVERLAPPED;

/* Last-error codes. */
#define ERROR_SUCCESS 0u
#define ERROR_FILE_NOT_FOUND 2u
#define ERROR_INVALID_HANDLE 6u
#define ERROR_NOT_READY 21u
#define ERROR_GEN_FAILURE 31u
#define ERROR_INVALID_PARAMETER 87u
#define ERROR_INSUFFICIENT_BUFFER 122u
#define ERROR_ALREADY_EXISTS 183u
#define ERROR_NO_MORE_ITEMS 259u
#define ERROR_OPERATION_ABORTED 995u
#define ERROR_IO_INCOMPLETE 996u
/* In Win32, ERROR_IO_PENDING follows an overlapped call that returned FALSE while the operation
   goes on. ERROR_IO_INCOMPLETE comes from GetOverlappedResult while the operation is still running
   and wait is FALSE. */
#define ERROR_IO_PENDING 997u
#define ERROR_DEVICE_NOT_CONNECTED 1167u
#define ERROR_INVALID_USER_BUFFER 1784u

/* CreateFileA. */
#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define FILE_SHARE_READ 0x00000001u
#define FILE_SHARE_WRITE 0x00000002u
#define OPEN_EXISTING 3u
#define FILE_ATTRIBUTE_NORMAL 0x00000080u
/* Same bit value as GENERIC_WRITE, but it goes in CreateFileA's flagsAndAttributes rather than its
   access argument, so the two never meet. */
#define FILE_FLAG_OVERLAPPED 0x40000000u

/* Waits. */
#define WAIT_OBJECT_0 0u
/* 258 lies above WAIT_OBJECT_0 + 63, so it can never be mistaken for an index from
   WaitForMultipleObjects, which takes at most 64 handles. */
#define WAIT_TIMEOUT 258u
#define WAIT_FAILED 0xFFFFFFFFu

#define WAIT_ABANDONED 0x80u

/* SetThreadExecutionState. */
#define ES_SYSTEM_REQUIRED 0x00000001u
#define ES_DISPLAY_REQUIRED 0x00000002u
/* The flags are combined with |, e.g. ES_CONTINUOUS | ES_SYSTEM_REQUIRED gives 0x80000001. */
#define ES_CONTINUOUS 0x80000000u

/* Device-control codes. */
#define METHOD_BUFFERED 0u
#define METHOD_IN_DIRECT 1u
#define METHOD_OUT_DIRECT 2u
#define METHOD_NEITHER 3u
#define FILE_ANY_ACCESS 0u
/* Packs a control code: device type in the top 16 bits, access in bits 14-15, function in bits
   2-13 and method in the low 2. For example, CTL_CODE(0x22, 0x800, METHOD_BUFFERED,
   FILE_ANY_ACCESS) is 0x220000 | 0x2000 = 0x222000. */
#define CTL_CODE(DeviceType, Function, Method, Access)                                                       \
    (((DWORD)(DeviceType) << 16) | ((DWORD)(Access) << 14) | ((DWORD)(Function) << 2) | (DWORD)(Method))

/* SetupAPI. */
#define DIGCF_DEFAULT 0x00000001u
#define DIGCF_PRESENT 0x00000002u
#define DIGCF_ALLCLASSES 0x00000004u
#define DIGCF_PROFILE 0x00000008u
/* The DIGCF_ bits are ORed for SetupDiGetClassDevsA, e.g. DIGCF_PRESENT | DIGCF_DEVICEINTERFACE
   gives 0x12. */
#define DIGCF_DEVICEINTERFACE 0x00000010u

typedef struct _SP_DEVINFO_DATA
{
    DWORD cbSize;
    GUID ClassGuid;
    DWORD DevInst;
    ULONG_PTR Reserved;
} SP_DEVINFO_DATA, *PSP_DEVINFO_DATA;

typedef struct _SP_DEVICE_INTERFACE_DATA
{
    DWORD cbSize;
    GUID InterfaceClassGuid;
    DWORD Flags;
    ULONG_PTR Reserved;
} SP_DEVICE_INTERFACE_DATA, *PSP_DEVICE_INTERFACE_DATA;

/* A variable-length record. DevicePath is declared with one element but stands for a string that
   runs to the end of a buffer of detailSize bytes, and the size needed comes back through
   requiredSize. */
typedef struct _SP_DEVICE_INTERFACE_DETAIL_DATA_A
{
    DWORD cbSize;
    CHAR DevicePath[1];
} SP_DEVICE_INTERFACE_DETAIL_DATA_A, *PSP_DEVICE_INTERFACE_DETAIL_DATA_A;

WIN32API_EXPORT DWORD WINAPI GetLastError(void);
WIN32API_EXPORT void WINAPI SetLastError(DWORD error);

WIN32API_EXPORT HANDLE WINAPI CreateFileA(LPCSTR fileName, DWORD access, DWORD shareMode,
                                          LPSECURITY_ATTRIBUTES security, DWORD creationDisposition,
                                          DWORD flagsAndAttributes, HANDLE templateFile);
WIN32API_EXPORT BOOL WINAPI CloseHandle(HANDLE object);
WIN32API_EXPORT BOOL WINAPI DeviceIoControl(HANDLE device, DWORD ioControlCode, LPVOID inBuffer,
                                            DWORD inBufferSize, LPVOID outBuffer, DWORD outBufferSize,
                                            LPDWORD bytesReturned, LPOVERLAPPED overlapped);
WIN32API_EXPORT BOOL WINAPI GetOverlappedResult(HANDLE file, LPOVERLAPPED overlapped,
                                                LPDWORD bytesTransferred, BOOL wait);

WIN32API_EXPORT HANDLE WINAPI CreateEventA(LPSECURITY_ATTRIBUTES security, BOOL manualReset,
                                           BOOL initialState, LPCSTR name);
WIN32API_EXPORT BOOL WINAPI SetEvent(HANDLE event);
WIN32API_EXPORT BOOL WINAPI ResetEvent(HANDLE event);
WIN32API_EXPORT DWORD WINAPI WaitForSingleObject(HANDLE handle, DWORD milliseconds);

WIN32API_EXPORT EXECUTION_STATE WINAPI SetThreadExecutionState(EXECUTION_STATE flags);

WIN32API_EXPORT HDEVINFO WINAPI SetupDiGetClassDevsA(const GUID *classGuid, LPCSTR enumerator, HWND parent,
                                                     DWORD flags);
/* memberIndex counts up from 0. Under SetupAPI convention, the end of the list is a FALSE result
   with ERROR_NO_MORE_ITEMS. */
WIN32API_EXPORT BOOL WINAPI SetupDiEnumDeviceInterfaces(HDEVINFO set, PSP_DEVINFO_DATA deviceInfo,
                                                        const GUID *interfaceClass, DWORD memberIndex,
                                                        PSP_DEVICE_INTERFACE_DATA interfaceData);
WIN32API_EXPORT BOOL WINAPI SetupDiGetDeviceInterfaceDetailA(HDEVINFO set,
                                                             PSP_DEVICE_INTERFACE_DATA interfaceData,
                                                             PSP_DEVICE_INTERFACE_DETAIL_DATA_A detail,
                                                             DWORD detailSize, LPDWORD requiredSize,
                                                             PSP_DEVINFO_DATA deviceInfo);
WIN32API_EXPORT BOOL WINAPI SetupDiDestroyDeviceInfoList(HDEVINFO set);

#include "Win32Io.h"

#ifdef __cplusplus
}
#endif

#endif /* ORVALIX_WIN32SUBSET_H */
