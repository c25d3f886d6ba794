#pragma once

#include <DeviceRegistry.h>

#include <deque>
#include <functional>
#include <mutex>
#include <vector>

// One data pipe of the USB adapter's driver. An inbound pipe holds the
// packets the adapter sent until ReadFile takes them, one packet per read,
// as a USB bulk transfer does; an outbound pipe hands every WriteFile to
// its writer. What the adapter sent while no handle was open is dropped
// when the last one closes. Unplugging fails every pending and later request.
class HeronPipe : public Win32::Device
{
public:
    using Packet = std::vector<uint8_t>;
    // Returns the error to complete the write with.
    using Writer = std::function<DWORD(const Packet &)>;

    void setWriter(Writer writer);
    // From the adapter side.
    void push(const Packet &packet);
    void unplug();
    // Plugged in again, for pipes whose adapter comes and goes.
    void replug();
    bool unplugged() const;
    // Drops queued inbound packets.
    void clear();

    DWORD open(const Win32::OpenRequest &request) override;
    void close(uint64_t file) override;
    void control(const Win32::IoRequestPtr &request) override;
    void read(const Win32::IoRequestPtr &request) override;
    void write(const Win32::IoRequestPtr &request) override;
    void cancel(uint64_t file) override;

private:
    void dropReads(uint64_t file);

    mutable std::mutex mMutex;
    std::deque<Packet> mPackets;
    std::deque<Win32::IoRequestPtr> mReads;
    Writer mWriter;
    bool mUnplugged = false;
    int mOpenFiles = 0;
};
