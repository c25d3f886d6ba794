// Opens heron's adapter 0 in a process of its own, with an adapter
// stand-in present, and prints "open <result>".
#include "RecordingHeron.h"

#include <dlfcn.h>
#include <vci.h>

#include <cstdio>

int main(int argc, char **argv)
{
    if (argc < 2)
        return 2;
    Win32::DeviceRegistry::setDriverLoading(false);
    RecordingHeron adapter;
    void *library = dlopen(argv[1], RTLD_NOW);
    auto openDevice = library ? reinterpret_cast<VciOpenDeviceFn>(dlsym(library, "VCI_OpenDevice")) : nullptr;
    auto closeDevice =
        library ? reinterpret_cast<VciCloseDeviceFn>(dlsym(library, "VCI_CloseDevice")) : nullptr;
    if (!openDevice || !closeDevice)
        return 3;
    const uint32_t opened = openDevice(4, 0, 0);
    std::printf("open %u\n", opened);
    if (opened)
        closeDevice(4, 0);
    return 0;
}
