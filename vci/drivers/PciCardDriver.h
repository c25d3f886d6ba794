#pragma once

#include <DeviceRegistry.h>

#include "ReceiveWorker.h"

#include <array>
#include <memory>
#include <mutex>

// Stands in for the kernel driver of the PCI and PCI Express card families:
// the requests of their table carried out on busbridge's channels (card n
// is busbridge device n). A receive with nothing waiting goes pending and
// completes from the channel's receive worker when frames come or its wait
// time has passed.
class PciCardDriver : public Win32::Device
{
public:
    struct Kind
    {
        uint32_t channels;
        bool channelFirst;
    };

    PciCardDriver(uint32_t card, Kind kind);

    DWORD open(const Win32::OpenRequest &request) override;
    void close(uint64_t file) override;
    void control(const Win32::IoRequestPtr &request) override;

private:
    // Bytes of the reply, or -1 for a failed request; receives that must
    // wait are handed on and report -2.
    int64_t handle(const Win32::IoRequestPtr &request);

    const uint32_t mCard;
    const Kind mKind;
    std::mutex mMutex;
    int mOpenFiles = 0;
    std::array<std::unique_ptr<ReceiveWorker>, 4> mWorkers;
};
