/*
 * Carries out the PCI card families' control requests on busbridge channels. Each handler returns
 * a byte count, -1 for failure, or -2 when a receive has been handed to the channel's
 * ReceiveWorker. control completes the first two at once and leaves the last for the worker to
 * complete. Kind decides how many channels exist and whether the input starts with a channel
 * index; one worker per channel, up to four, is made at construction. The first open handle opens
 * the bridge device and the last close closes it.
 */
#include "PciCardDriver.h"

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
constexpr DWORD kTransmit = 0x80002019u;
constexpr DWORD kReceive = 0x8000201Eu;
constexpr DWORD kSetReference6 = 0x80002020u;
constexpr DWORD kSetReference100 = 0x80002024u;

constexpr int64_t kFailed = -1;
constexpr int64_t kHandedOn = -2;

// Maps a bridge result to a reply size: doneIf(1) gives 0 bytes, doneIf(1, 4) gives 4, and
// doneIf(0, 4) gives -1.
int64_t doneIf(uint32_t ok, int64_t bytes = 0)
{
    return ok ? bytes : kFailed;
}

} // namespace

PciCardDriver::PciCardDriver(uint32_t card, Kind kind) : mCard(card), mKind(kind)
{
    // Channels beyond the four worker slots get no worker.
    for (uint32_t channel = 0; channel < kind.channels && channel < mWorkers.size(); ++channel)
        mWorkers[channel] = std::make_unique<ReceiveWorker>(card, channel);
}

DWORD PciCardDriver::open(const Win32::OpenRequest &)
{
    std::lock_guard<std::mutex> guard(mMutex);
    // Handles are counted, so only the first open reaches the bridge; a failed first open leaves
    // the count at 0.
    if (mOpenFiles == 0 && !BusBridge::instance().openDevice(mCard))
        return ERROR_GEN_FAILURE;
    ++mOpenFiles;
    return ERROR_SUCCESS;
}

void PciCardDriver::close(uint64_t)
{
    std::lock_guard<std::mutex> guard(mMutex);
    if (--mOpenFiles == 0)
        BusBridge::instance().closeDevice(mCard);
}

void PciCardDriver::control(const Win32::IoRequestPtr &request)
{
    const int64_t bytes = handle(request);
    if (bytes == kHandedOn)
        return;
    request->complete(bytes >= 0 ? ERROR_SUCCESS : ERROR_GEN_FAILURE, bytes >= 0 ? DWORD(bytes) : 0);
}

int64_t PciCardDriver::handle(const Win32::IoRequestPtr &request)
{
    const RequestBuffer input(*request);
    // Without channelFirst the head is empty, the channel is always 0 and every field starts at
    // offset 0.
    const size_t head = mKind.channelFirst ? sizeof(uint32_t) : 0;
    const uint32_t channel = mKind.channelFirst ? input.word(0) : 0;
    if (!input.has(0, head) || channel >= mKind.channels)
        return kFailed;
    BusBridge &bridge = BusBridge::instance();
    switch (request->code) {
    case kInitCan: {
        if (!input.has(head, sizeof(VciInitConfig)))
            return kFailed;
        VciInitConfig config;
        std::memcpy(&config, input.at(head), sizeof(config));
        return doneIf(bridge.initCan(mCard, channel, &config));
    }
    case kStartCan:
        return doneIf(bridge.startCan(mCard, channel));
    case kResetCan:
        return doneIf(bridge.resetCan(mCard, channel));
    case kClearBuffer:
        return doneIf(bridge.clearBuffer(mCard, channel));
    case kReadCanStatus:
        if (request->outputSize < sizeof(VciChannelStatus))
            return kFailed;
        return doneIf(bridge.readCanStatus(mCard, channel, static_cast<VciChannelStatus *>(request->output)),
                      sizeof(VciChannelStatus));
    case kGetReceiveNum:
        return doneIf(putWord(*request, bridge.receiveCount(mCard, channel)), sizeof(uint32_t));
    case kTransmit: {
        // Frames are taken from the output buffer, whole frames only, and the reply is the byte
        // size of the frames the bridge accepted.
        const uint32_t count = request->outputSize / sizeof(VciFrame);
        if (!request->output || count == 0)
            return kFailed;
        return bridge.transmit(mCard, channel, static_cast<const VciFrame *>(request->output), count) *
               int64_t(sizeof(VciFrame));
    }
    case kReceive: {
        const uint32_t capacity = request->outputSize / sizeof(VciFrame);
        if (!request->output || capacity == 0)
            return kFailed;
        const uint32_t taken =
            bridge.receive(mCard, channel, static_cast<VciFrame *>(request->output), capacity, 0);
        // The wait time follows the head and reads as 0 when absent. A receive goes pending only
        // when it is overlapped, found nothing and has a nonzero wait.
        const uint32_t waitMs = input.word(head);
        if (taken == 0 && waitMs != 0 && request->overlapped) {
            // The request is marked pending before the post, as the worker requires, because the
            // worker thread may complete it right away.
            request->markPending();
            mWorkers[channel]->post(request, waitMs);
            return kHandedOn;
        }
        return taken * int64_t(sizeof(VciFrame));
    }
    case kSetReference6:
        // Accepted; the bus side has no such setting.
        return input.has(head, sizeof(uint32_t)) ? 0 : kFailed;
    case kSetReference100:
        return 0;
    default:
        return kFailed;
    }
}
