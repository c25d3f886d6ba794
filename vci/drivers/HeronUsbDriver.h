#pragma once

#include <DeviceRegistry.h>

#include <cstdint>

// Stands in for the USB adapter's driver: eight adapters under the
// adapter's interface class, each with its four pipes carried to the
// adapter program over Unix-domain sockets. An adapter is present while
// the program serves it.
class HeronUsbDriver : public Win32::Device
{
public:
    explicit HeronUsbDriver(uint32_t adapter) : mAdapter(adapter) {}

    DWORD open(const Win32::OpenRequest &request) override;
    void control(const Win32::IoRequestPtr &request) override;

    static void registerAdapters();

private:
    const uint32_t mAdapter;
};
