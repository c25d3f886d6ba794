// Loads each card adapter library and heron on Windows, checks that it exports
// exactly its VCI_ functions, and calls the paths that need no card.
// Usage: vcismoke [FOLDER]. Ends with "N passed, N failed".
#include <vci.h>
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>

namespace {

// These totals feed the final summary line, and main turns gFailed into the exit code.
int gPassed = 0;
int gFailed = 0;

// The conditional picks which counter to bump, and each check prints exactly one line, so the
// counts match the log.
void check(bool ok, const std::string &library, const char *what)
{
    (ok ? gPassed : gFailed)++;
    std::printf("%s %s: %s\n", ok ? "ok  " : "FAIL", library.c_str(), what);
}

// The 14 functions that every adapter library is held to. The set is built once on the first call
// and shared, so main copies it before erasing from it.
const std::set<std::string> &allFunctions()
{
    static const std::set<std::string> names = {
        "VCI_OpenDevice",    "VCI_CloseDevice",  "VCI_InitCAN",      "VCI_ReadBoardInfo", "VCI_ReadErrInfo",
        "VCI_ReadCANStatus", "VCI_GetReference", "VCI_SetReference", "VCI_GetReceiveNum", "VCI_ClearBuffer",
        "VCI_StartCAN",      "VCI_ResetCAN",     "VCI_Transmit",     "VCI_Receive"};
    return names;
}

// The names in the library's export directory.
std::set<std::string> exportedNames(HMODULE module)
{
    // An HMODULE is the base address of the mapped image, so every relative address in its headers
    // is an offset from base. The DOS header's e_lfanew leads to the NT headers and their export
    // data directory.
    const auto *base = reinterpret_cast<const BYTE *>(module);
    const auto *dos = reinterpret_cast<const IMAGE_DOS_HEADER *>(base);
    const auto *nt = reinterpret_cast<const IMAGE_NT_HEADERS *>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY &entry = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    std::set<std::string> names;
    // A module without an export directory gives an empty set, which then fails the exact-export
    // check.
    if (!entry.VirtualAddress)
        return names;
    const auto *exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY *>(base + entry.VirtualAddress);
    const auto *nameOffsets = reinterpret_cast<const DWORD *>(base + exports->AddressOfNames);
    // Only named exports are listed; an export by ordinal alone does not appear. Each
    // AddressOfNames entry is the offset of a zero-terminated name.
    for (DWORD i = 0; i < exports->NumberOfNames; ++i)
        names.insert(reinterpret_cast<const char *>(base + nameOffsets[i]));
    return names;
}

// GetProcAddress gives null for a name the module does not export. The cast through void * turns
// its FARPROC into the requested function pointer type.
template <typename Fn> Fn resolve(HMODULE module, const char *name)
{
    return reinterpret_cast<Fn>(reinterpret_cast<void *>(GetProcAddress(module, name)));
}

// Checks kestrel's card-free paths, all with device type 18. Bad arguments are refused with
// Windows error 87, calls on a closed card report failure, and loading alone must have created a
// named receive event.
void checkKestrel(HMODULE module, const std::string &name)
{
    auto open = resolve<VciOpenDeviceFn>(module, "VCI_OpenDevice");
    auto close = resolve<VciCloseDeviceFn>(module, "VCI_CloseDevice");
    auto transmit = resolve<VciTransmitFn>(module, "VCI_Transmit");
    auto receive = resolve<VciReceiveFn>(module, "VCI_Receive");
    auto count = resolve<VciGetReceiveNumFn>(module, "VCI_GetReceiveNum");
    auto board = resolve<VciReadBoardInfoFn>(module, "VCI_ReadBoardInfo");
    VciFrame frames[2] = {};
    VciBoardInfo info = {};

    // Clearing the thread's last error before each call whose error code is checked keeps a code
    // left by an earlier call from making the check pass.
    SetLastError(0);
    check(open(4, 0, 0) == 0 && GetLastError() == ERROR_INVALID_PARAMETER, name,
          "device type 4 refused, error 87");
    SetLastError(0);
    check(open(18, 9, 0) == 0 && GetLastError() == ERROR_INVALID_PARAMETER, name, "card 9 refused, error 87");
    // Only the result is checked here, so the last error is not reset.
    check(open(18, 0, 0) == 0, name, "open without a card fails");
    SetLastError(0);
    check(transmit(18, 0, 0, frames, 1) == 0xFFFFFFFFu && GetLastError() == ERROR_NOT_READY, name,
          "transmit on a closed card: 0xFFFFFFFF, error 21");
    SetLastError(0);
    check(receive(18, 0, 2, frames, 2, 0) == 0xFFFFFFFFu && GetLastError() == ERROR_INVALID_PARAMETER, name,
          "receive on channel 2: 0xFFFFFFFF, error 87");
    check(count(18, 0, 0) == 0xFFFFFFFFu, name, "receive count on a closed card: 0xFFFFFFFF");
    check(board(18, 0, &info) == 0, name, "board information: 0");
    check(close(18, 0) == 0, name, "close of a card never opened: 0");
    // OpenEventA only opens an event that already exists, so a handle proves the library made it
    // while loading.
    HANDLE event = OpenEventA(SYNCHRONIZE, FALSE, "QXR4410_AppRxEvent81");
    check(event != nullptr, name, "receive events created on load");
    if (event)
        CloseHandle(event);
}

// Checks the card-free paths of every library main sends here, all with device type 4. Opens and
// channel calls fail with 0, and the information calls return 0 while zeroing what they are
// handed.
void checkPci(HMODULE module, const std::string &name)
{
    auto open = resolve<VciOpenDeviceFn>(module, "VCI_OpenDevice");
    auto close = resolve<VciCloseDeviceFn>(module, "VCI_CloseDevice");
    auto start = resolve<VciStartCanFn>(module, "VCI_StartCAN");
    auto board = resolve<VciReadBoardInfoFn>(module, "VCI_ReadBoardInfo");
    auto error = resolve<VciReadErrInfoFn>(module, "VCI_ReadErrInfo");
    auto getReference = resolve<VciGetReferenceFn>(module, "VCI_GetReference");
    auto setReference = resolve<VciSetReferenceFn>(module, "VCI_SetReference");

    check(open(4, 0, 0) == 0, name, "open without a card of its class fails");
    check(open(4, 8, 0) == 0, name, "card 8 refused");
    check(start(4, 0, 0) == 0, name, "channel call on a card not open fails");
    check(close(4, 0) == 0, name, "close of a card never opened: 0");
    VciBoardInfo info;
    // Filling with 0xAA first means the memcmp against the zero-initialised copy passes only if
    // the call overwrote every byte with zero.
    std::memset(&info, 0xAA, sizeof(info));
    static const VciBoardInfo zeroInfo = {};
    check(board(4, 0, &info) == 0 && std::memcmp(&info, &zeroInfo, sizeof(info)) == 0, name,
          "board information zeroed, result 0");
    VciErrorInfo err;
    std::memset(&err, 0xAA, sizeof(err));
    static const VciErrorInfo zeroError = {};
    check(error(4, 0, 0, &err) == 0 && std::memcmp(&err, &zeroError, sizeof(err)) == 0, name,
          "error information zeroed, result 0");
    uint32_t word = 0;
    check(getReference(4, 0, 0, 6, &word) == 0, name, "VCI_GetReference: 0");
    check(setReference(4, 8, 0, 100, nullptr) == 0, name, "VCI_SetReference on card 8: 0");
}

// heron without an adapter: nothing opens, channel calls fail, and its
// power window lives exactly as long as the library.
void checkHeron(HMODULE module, const std::string &name)
{
    auto open = resolve<VciOpenDeviceFn>(module, "VCI_OpenDevice");
    auto close = resolve<VciCloseDeviceFn>(module, "VCI_CloseDevice");
    auto start = resolve<VciStartCanFn>(module, "VCI_StartCAN");
    auto status = resolve<VciReadCanStatusFn>(module, "VCI_ReadCANStatus");
    auto receive = resolve<VciReceiveFn>(module, "VCI_Receive");
    auto error = resolve<VciReadErrInfoFn>(module, "VCI_ReadErrInfo");
    check(open(4, 0, 0) == 0, name, "open without an adapter fails");
    check(open(4, 8, 0) == 0, name, "adapter 8 refused");
    check(start(4, 0, 0) == 0, name, "channel call on an adapter not open fails");
    VciFrame frames[2] = {};
    check(receive(4, 0, 0, frames, 2, 0) == 0, name, "receive on an adapter not open: 0");
    VciChannelStatus channelStatus = {};
    check(status(4, 0, 0, &channelStatus) == 0, name, "VCI_ReadCANStatus: 0");
    VciErrorInfo err = {};
    check(error(4, 0, 8, &err) == 0, name, "error information of channel 8: 0");
    // CreateMutexA on an existing name still returns a handle but sets ERROR_ALREADY_EXISTS. A
    // fresh mutex therefore shows the failed opens left none behind, and it is closed at once so
    // it is not held during later checks.
    HANDLE ownership = CreateMutexA(nullptr, FALSE, "QAVheron0");
    check(ownership && GetLastError() != ERROR_ALREADY_EXISTS, name,
          "a failed open leaves no ownership mutex");
    if (ownership)
        CloseHandle(ownership);
    // Unlike the other libraries, heron's close of an adapter never opened gives 1.
    check(close(4, 0) == 1, name, "close: 1");
    WNDCLASSA windowClass;
    // GetModuleHandleA(nullptr) is the program's own instance, so the class must be registered
    // under the executable's handle.
    check(GetClassInfoA(GetModuleHandleA(nullptr), "PowerHelperWnd", &windowClass) != FALSE, name,
          "power window class registered on load");
    // Without a display (wine in CI) no window can be made at all.
    HWND probe = CreateWindowExA(0, "STATIC", "probe", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    if (probe) {
        DestroyWindow(probe);
        check(FindWindowA("PowerHelperWnd", "PowerHelperWnd") != nullptr, name,
              "power window created on load");
    }
}

} // namespace

int main(int argc, char **argv)
{
    // With a folder, each library is loaded by its full name, e.g. C:\vci gives C:\vci\heron.dll.
    // Without one, LoadLibraryA searches its usual places for the bare name.
    const std::string folder = argc > 1 ? std::string(argv[1]) + "\\" : std::string();
    const char *const libraries[] = {"kestrel", "marlin", "osprey", "petrel", "gannet", "heron"};
    // Each entry is copied into a std::string so it can be compared with == and joined to the
    // folder.
    for (const std::string name : libraries) {
        HMODULE module = LoadLibraryA((folder + name + ".dll").c_str());
        check(module != nullptr, name, "loads");
        if (!module)
            continue;
        // A copy, since kestrel's set has VCI_GetReference removed.
        std::set<std::string> expected = allFunctions();
        if (name == "kestrel")
            expected.erase("VCI_GetReference");
        // Set equality fails both for a missing VCI_ function and for any extra export.
        check(exportedNames(module) == expected, name, "exports exactly its VCI_ functions");
        bool resolved = true;
        // Once one lookup fails, && skips the remaining GetProcAddress calls.
        for (const std::string &function : expected)
            resolved = resolved && GetProcAddress(module, function.c_str()) != nullptr;
        check(resolved, name, "every export resolves");
        // Every library other than kestrel and heron takes the checks in checkPci.
        if (name == "kestrel")
            checkKestrel(module, name);
        else if (name == "heron")
            checkHeron(module, name);
        else
            checkPci(module, name);
        // Unloading first lets the heron check below prove that the window and its class go away
        // with the library.
        FreeLibrary(module);
        WNDCLASSA windowClass;
        // FindWindowA with a null title matches a window of that class whatever its title.
        if (name == "heron")
            check(!GetClassInfoA(GetModuleHandleA(nullptr), "PowerHelperWnd", &windowClass) &&
                      FindWindowA("PowerHelperWnd", nullptr) == nullptr,
                  name, "power window and its class gone on unload");
    }
    std::printf("vcismoke: %d passed, %d failed\n", gPassed, gFailed);
    // Any failed check gives exit code 1, so a calling script or CI job sees the failure.
    return gFailed == 0 ? 0 : 1;
}
