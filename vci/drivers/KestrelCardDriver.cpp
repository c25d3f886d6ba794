/*
 * Turns each control request of the card's table into a busbridge call on one of two channels.
 * Most requests reply with a fixed 32 bytes, and a handler result of 0 bytes completes the request
 * as a failure. The open request binds the card to the handle that sent it and takes in one event
 * per channel. Arrival hooks set those events, and the clear, count and receive requests bring
 * each event back in line with whether frames wait. Only a close from the owning handle releases
 * the device and drops the events.
 */
#include "KestrelCardDriver.h"

#include "BusBridge.h"
#include "RequestBuffer.h"

#include <vci.h>

namespace {

constexpr DWORD kInitCan = 0x80002000u;
constexpr DWORD kStartCan = 0x80002004u;
constexpr DWORD kResetCan = 0x80002008u;
constexpr DWORD kReadCanStatus = 0x8000200Cu;
constexpr DWORD kGetReceiveNum = 0x80002010u;
constexpr DWORD kClearBuffer = 0x80002014u;
constexpr DWORD kTransmit = 0x8000201Au;
constexpr DWORD kReceive = 0x8000201Du;
constexpr DWORD kOpenDevice = 0x80002020u;
constexpr DWORD kSetReference = 0x80002024u;

constexpr uint32_t kReplySize = 32;
constexpr uint32_t kHeadSize = 32; // channel index and 28 bytes
constexpr uint32_t kTimingReference = 0;

} // namespace

void KestrelCardDriver::close(uint64_t file)
{
    std::lock_guard<std::mutex> guard(mMutex);
    // A close from any other handle leaves the card open.
    if (file != mOwner)
        return;
    mOwner = 0;
    BusBridge::instance().closeDevice(mCard);
    for (auto &event : mEvents)
        event.reset();
}

void KestrelCardDriver::control(const Win32::IoRequestPtr &request)
{
    const uint32_t bytes = handle(*request);
    request->complete(bytes ? ERROR_SUCCESS : ERROR_GEN_FAILURE, bytes);
}

void KestrelCardDriver::updateEvent(uint32_t channel)
{
    // The event is copied out under the lock and used after the lock is released, so a concurrent
    // close that resets mEvents cannot drop it while it is in use.
    std::shared_ptr<Win32::KernelEvent> event;
    {
        std::lock_guard<std::mutex> guard(mMutex);
        event = mEvents[channel];
    }
    if (!event)
        return;
    // Cleared first, so a frame arriving meanwhile signals it again.
    event->reset();
    if (BusBridge::instance().receiveCount(mCard, channel) > 0)
        event->set();
}

uint32_t KestrelCardDriver::openCard(Win32::IoRequest &request)
{
    const RequestBuffer input(request);
    // The input holds one 8-byte event handle per channel: channel 0 at offset 0 and channel 1 at
    // offset 8.
    if (!input.has(0, 16) || request.outputSize < kReplySize)
        return 0;
    BusBridge &bridge = BusBridge::instance();
    if (!bridge.openDevice(mCard))
        return 0;
    std::lock_guard<std::mutex> guard(mMutex);
    mOwner = request.file;
    for (uint32_t channel = 0; channel < kChannels; ++channel) {
        // A handle that names no event leaves the slot empty, and that channel then gets no
        // arrival hook.
        mEvents[channel] = Win32::DeviceRegistry::referenceEvent(input.quad(8 * channel));
        std::shared_ptr<Win32::KernelEvent> event = mEvents[channel];
        // The lambda holds its own reference, so the event it sets stays valid after a later close
        // empties mEvents.
        if (event)
            bridge.setArrivalHook(mCard, channel, [event] { event->set(); });
    }
    return kReplySize;
}

uint32_t KestrelCardDriver::handle(Win32::IoRequest &request)
{
    if (request.code == kOpenDevice)
        return openCard(request);
    const RequestBuffer input(request);
    // This is read before the size check; word returns 0 for a short input, and the check below
    // rejects that input anyway.
    const uint32_t channel = input.word(0);
    if (!input.has(0, kHeadSize) || channel >= kChannels)
        return 0;
    BusBridge &bridge = BusBridge::instance();
    switch (request.code) {
    case kInitCan: {
        VciInitConfig config;
        std::memcpy(&config, input.at(4), sizeof(config));
        return bridge.initCan(mCard, channel, &config) ? kReplySize : 0;
    }
    case kStartCan:
        return bridge.startCan(mCard, channel) ? kReplySize : 0;
    case kResetCan:
        return bridge.resetCan(mCard, channel) ? kReplySize : 0;
    case kClearBuffer: {
        const uint32_t cleared = bridge.clearBuffer(mCard, channel);
        // The event is reconciled after the clear, so it stops signalling frames that are gone.
        updateEvent(channel);
        return cleared ? kReplySize : 0;
    }
    case kReadCanStatus:
        if (request.outputSize < sizeof(VciChannelStatus))
            return 0;
        return bridge.readCanStatus(mCard, channel, static_cast<VciChannelStatus *>(request.output))
                   ? sizeof(VciChannelStatus)
                   : 0;
    case kGetReceiveNum:
        updateEvent(channel);
        return putWord(request, bridge.receiveCount(mCard, channel)) ? kReplySize : 0;
    case kTransmit: {
        // An input of the 32-byte head plus two frames gives count 2. A head alone gives 0, and
        // then no transmit is attempted.
        const uint32_t count = static_cast<uint32_t>((request.input.size() - kHeadSize) / sizeof(VciFrame));
        const auto *frames = reinterpret_cast<const VciFrame *>(input.at(4));
        const uint32_t sent = count ? bridge.transmit(mCard, channel, frames, count) : 0;
        return putWord(request, sent) ? kReplySize : 0;
    }
    case kReceive: {
        const uint32_t capacity = request.outputSize / sizeof(VciFrame);
        const uint32_t taken =
            request.output
                ? bridge.receive(mCard, channel, static_cast<VciFrame *>(request.output), capacity, 0)
                : 0;
        updateEvent(channel);
        // A receive that takes nothing reports 0 bytes, which control completes as a failure.
        return taken * sizeof(VciFrame);
    }
    case kSetReference: {
        // The timing word goes to the bus; other references have no effect.
        const uint32_t type = input.word(4);
        const uint32_t word = input.word(8);
        if (type == kTimingReference && !bridge.setReference(mCard, channel, type, &word))
            return 0;
        return kReplySize;
    }
    default:
        return 0;
    }
}
