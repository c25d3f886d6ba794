/*
 * Registers the USB adapters and their pipes as devices, and answers the adapter device itself. An
 * adapter device does nothing but report presence: it opens only while its program's socket for
 * pipe 0 exists, and it refuses every control request. All traffic goes through the four pipe
 * devices registered under its path, each bound to its own socket.
 */
#include "HeronUsbDriver.h"

#include "HeronSocketPipe.h"

#include <memory>
#include <string>
#include <sys/stat.h>

namespace {

constexpr uint32_t kAdapters = 8;
const GUID kInterfaceClass = {0x9BCF9B9B, 0x29E6, 0x4F9B, {0xA2, 0x96, 0x73, 0x47, 0x23, 0xCA, 0xE9, 0x1B}};

} // namespace

DWORD HeronUsbDriver::open(const Win32::OpenRequest &)
{
    struct stat status
    {
    };
    const std::string path = HeronSocketPipe::socketPath(mAdapter, 0);
    // stat fails when nothing is at the path, and anything there that is not a socket also counts
    // as unplugged.
    return stat(path.c_str(), &status) == 0 && S_ISSOCK(status.st_mode) ? ERROR_SUCCESS
                                                                        : ERROR_DEVICE_NOT_CONNECTED;
}

void HeronUsbDriver::control(const Win32::IoRequestPtr &request)
{
    request->complete(ERROR_INVALID_PARAMETER, 0);
}

void HeronUsbDriver::registerAdapters()
{
    for (uint32_t adapter = 0; adapter < kAdapters; ++adapter) {
        const std::string path = "\\\\?\\USB#ORVALIX_HERON#" + std::to_string(adapter);
        Win32::DeviceRegistry::add(path, std::make_shared<HeronUsbDriver>(adapter), &kInterfaceClass);
        for (int pipe = 0; pipe < 4; ++pipe) {
            // PIPE00 and PIPE02 carry what the adapter sends.
            const bool inbound = pipe == 0 || pipe == 2;
            // Adapter 3's pipe 2 is registered as adapter 3's path followed by \PIPE02, the name
            // the adapter side builds with PIPE%02d.
            Win32::DeviceRegistry::add(
                path + "\\PIPE0" + std::to_string(pipe),
                std::make_shared<HeronSocketPipe>(HeronSocketPipe::socketPath(adapter, pipe), inbound));
        }
    }
}
