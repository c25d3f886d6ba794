/*
 * The further Win32 subset of the USB adapter library: overlapped pipe I/O,
 * waits on several objects, threads, a system-wide named mutex and the
 * hidden window that receives power broadcasts. Included by Win32Subset.h
 * inside its extern "C" block.
 */
#ifndef ORVALIX_WIN32IO_H
#define ORVALIX_WIN32IO_H

typedef unsigned int UINT;
typedef uint16_t ATOM;
typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
typedef intptr_t LRESULT;
typedef void *HINSTANCE;
typedef void *HMODULE;
typedef void *HMENU;
typedef void *HICON;
typedef void *HCURSOR;
typedef void *HBRUSH;

/* Start routine for CreateThread. The DWORD it returns is not kept. */
typedef DWORD(WINAPI *LPTHREAD_START_ROUTINE)(LPVOID parameter);
/* Stored by RegisterClassA and called by DeviceRegistry::broadcastPower with WM_POWERBROADCAST,
   with the power event in wParam and 0 in lParam. */
typedef LRESULT(WINAPI *WNDPROC)(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

/* RegisterClassA reads only lpfnWndProc and lpszClassName. The other fields keep the platform's
   layout and are ignored. */
typedef struct tagWNDCLASSA
{
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCSTR lpszMenuName;
    LPCSTR lpszClassName;
} WNDCLASSA;

/* Under the Win32 convention, wParam holds one of the PBT_ values below: suspend before sleep, or
   resume after a wake caused by the user or an automatic one. */
#define WM_POWERBROADCAST 0x0218u
#define PBT_APMSUSPEND 0x0004u
#define PBT_APMRESUMESUSPEND 0x0007u
#define PBT_APMRESUMEAUTOMATIC 0x0012u
/* Under the Win32 convention, a window procedure returns this to refuse a suspend query. */
#define BROADCAST_QUERY_DENY 0x424D5144

/* The overlapped pipe I/O entry points; pending operations are finished through
   GetOverlappedResult and CancelIo. */
WIN32API_EXPORT BOOL WINAPI ReadFile(HANDLE file, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead,
                                     LPOVERLAPPED overlapped);
WIN32API_EXPORT BOOL WINAPI WriteFile(HANDLE file, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten,
                                      LPOVERLAPPED overlapped);
WIN32API_EXPORT BOOL WINAPI CancelIo(HANDLE file);

WIN32API_EXPORT DWORD WINAPI WaitForMultipleObjects(DWORD count, const HANDLE *handles, BOOL waitAll,
                                                    DWORD milliseconds);
WIN32API_EXPORT void WINAPI Sleep(DWORD milliseconds);

WIN32API_EXPORT HANDLE WINAPI CreateThread(LPSECURITY_ATTRIBUTES security, size_t stackSize,
                                           LPTHREAD_START_ROUTINE start, LPVOID parameter, DWORD flags,
                                           LPDWORD threadId);
WIN32API_EXPORT DWORD WINAPI ResumeThread(HANDLE thread);

/* initialOwner is not used. A named mutex's holder is set by the file lock taken on creation. */
WIN32API_EXPORT HANDLE WINAPI CreateMutexA(LPSECURITY_ATTRIBUTES security, BOOL initialOwner, LPCSTR name);

/* Returns the same non-null value for any name. */
WIN32API_EXPORT HMODULE WINAPI GetModuleHandleA(LPCSTR moduleName);
WIN32API_EXPORT ATOM WINAPI RegisterClassA(const WNDCLASSA *windowClass);
WIN32API_EXPORT BOOL WINAPI UnregisterClassA(LPCSTR className, HINSTANCE instance);
WIN32API_EXPORT HWND WINAPI CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style,
                                            int x, int y, int width, int height, HWND parent, HMENU menu,
                                            HINSTANCE instance, LPVOID parameter);
/* Destroying a window also tells the sleep watcher the new window count. */
WIN32API_EXPORT BOOL WINAPI DestroyWindow(HWND window);
WIN32API_EXPORT LRESULT WINAPI DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

#endif /* ORVALIX_WIN32IO_H */
