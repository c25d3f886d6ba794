/*
 * Maps the library's per-device calls onto eight HeronAdapter objects, checking the device and
 * channel indexes and the open flag before passing each call on. It builds the command payloads
 * for set-up, filter, start/reset and the reference types. It also remembers each channel's last
 * accepted configuration and started flag. Open, close, suspend and resume of one device run under
 * that device's lifecycle mutex. Suspend closes the adapters but leaves the flags in place, so
 * resume can reopen them, replay the set-up and restart the channels that were running.
 */
#include "HeronAdapters.h"

#include <cstring>

namespace {

// Command codes for HeronAdapter::command; each also appears in HeronWire::kReplyCodes, whose
// position chooses the reply slot the answer is matched to.
constexpr uint8_t kReadInfo = 0x01;
constexpr uint8_t kSetUp = 0x23;
constexpr uint8_t kStartReset = 0x24;
constexpr uint8_t kFilter = 0x25;
constexpr uint8_t kReference2 = 0x26;
constexpr uint8_t kReference1 = 0x28;
constexpr uint8_t kReference6 = 0x29;
// Reference type 1 delivers the adapter's bus state code: one byte.
constexpr size_t kReference1Size = 1;

// Reference type 5: a frame record with fields of its own in bytes 1 to 4.
#pragma pack(push, 1)
struct RecordReference
{
    uint8_t control;
    uint8_t number;
    uint8_t unused[2];
    uint32_t parameter;
    VciFrame frame;
};
#pragma pack(pop)
// The packed layout must fill exactly the 32 bytes the caller passes for type 5: 4 header bytes,
// the 32-bit parameter, then VciFrame, so the assertion holds only while VciFrame is 24 bytes.
static_assert(sizeof(RecordReference) == 32, "reference type 5 record");

// Low byte first: 0x12345678 gives 78 56 34 12.
std::vector<uint8_t> le32Bytes(uint32_t value)
{
    return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
            static_cast<uint8_t>(value >> 24)};
}

} // namespace

HeronAdapters::HeronAdapters()
{
    for (uint32_t device = 0; device < kDevices; ++device)
        mAdapters[device] = std::make_unique<HeronAdapter>(device);
}

HeronAdapters::~HeronAdapters() = default;

bool HeronAdapters::usable(uint32_t device, uint32_t channel) const
{
    // The open flag outlives a suspend, so calls during suspension get past this check and fail in
    // the closed adapter instead.
    return device < kDevices && channel < kChannels && mStates[device].open;
}

uint32_t HeronAdapters::open(uint32_t device)
{
    if (device >= kDevices)
        return 0;
    std::lock_guard<std::mutex> guard(mStates[device].lifecycle);
    if (!mAdapters[device]->open())
        return 0;
    // Set only after the adapter opened, so a failed open leaves the device unusable.
    mStates[device].open = true;
    return 1;
}

uint32_t HeronAdapters::close(uint32_t device)
{
    if (device >= kDevices)
        return 0;
    std::lock_guard<std::mutex> guard(mStates[device].lifecycle);
    closeAdapter(device);
    return 1;
}

void HeronAdapters::closeAdapter(uint32_t device)
{
    mAdapters[device]->close();
    // While suspending, the open and started flags are kept so resume knows which devices and
    // channels to bring back.
    if (mSuspending)
        return;
    for (std::atomic<bool> &started : mStates[device].started)
        started = false;
    mStates[device].open = false;
}

bool HeronAdapters::setUp(uint32_t device, uint32_t channel, const VciInitConfig &config)
{
    HeronAdapter &adapter = *mAdapters[device];
    const uint8_t ch = static_cast<uint8_t>(channel);
    // The two commands run in order and stop at the first refusal; command itself queues 0x4000 on
    // the channel's error queue. Mode 0 sends 0x80 in the second byte.
    if (!adapter.command(
            kSetUp,
            {ch, static_cast<uint8_t>(config.mode == 0 ? 0x80 : 0x00), 0x0E, config.timing0, config.timing1},
            channel))
        return false;
    // filterMode 1 sends 0x00 and any other value 0x40, followed by the acceptance code and mask
    // in little-endian order (12 payload bytes in all).
    std::vector<uint8_t> filter = {ch, static_cast<uint8_t>(config.filterMode == 1 ? 0x00 : 0x40), 0x01};
    for (uint8_t byte : le32Bytes(config.acceptanceCode))
        filter.push_back(byte);
    for (uint8_t byte : le32Bytes(config.acceptanceMask))
        filter.push_back(byte);
    return adapter.command(kFilter, filter, channel);
}

uint32_t HeronAdapters::initCan(uint32_t device, uint32_t channel, const VciInitConfig *config)
{
    if (!usable(device, channel) || !config || !setUp(device, channel, *config))
        return 0;
    // Stored only after both commands were accepted, so resume replays the last set-up the adapter
    // took.
    mStates[device].configs[channel] = *config;
    VciBoardInfo info{};
    // A failed board-info read leaves the cached copy as it was and does not fail the init.
    if (mAdapters[device]->readBoardInfo(&info))
        mAdapters[device]->setCachedBoardInfo(info);
    return 1;
}

uint32_t HeronAdapters::startOrReset(uint32_t device, uint32_t channel, bool start)
{
    if (!usable(device, channel))
        return 0;
    if (!mAdapters[device]->command(
            kStartReset, {static_cast<uint8_t>(channel), start ? uint8_t(0x80) : uint8_t(0)}, channel))
        return 0;
    // Recorded only once the adapter accepted the command; resume restarts exactly the channels
    // left true here.
    mStates[device].started[channel] = start;
    return 1;
}

uint32_t HeronAdapters::clearBuffer(uint32_t device, uint32_t channel)
{
    if (!usable(device, channel))
        return 0;
    mAdapters[device]->clearBuffer(channel);
    return 1;
}

uint32_t HeronAdapters::receiveCount(uint32_t device, uint32_t channel)
{
    return usable(device, channel) ? mAdapters[device]->receiveCount(channel) : 0;
}

uint32_t HeronAdapters::transmit(uint32_t device, uint32_t channel, const VciFrame *frames, uint32_t count)
{
    if (!usable(device, channel) || !frames || count == 0)
        return 0;
    return mAdapters[device]->transmit(channel, frames, count);
}

uint32_t HeronAdapters::receive(uint32_t device, uint32_t channel, VciFrame *frames, uint32_t capacity,
                                int32_t waitMs)
{
    // A device that is not open still waits: the adapter keeps it closed
    // and its queue empty, and a caller pacing its loop by the wait must
    // not be sent round at once.
    if (device >= kDevices || channel >= kChannels || !frames)
        return 0;
    return mAdapters[device]->receive(channel, frames, capacity, waitMs);
}

uint32_t HeronAdapters::readErrInfo(uint32_t device, uint32_t channel, VciErrorInfo *error)
{
    // Channel 0xFFFFFFFF selects the adapter's own error queue, which sits at index kChannels (8)
    // after the eight channel queues.
    const bool deviceQueue = channel == kDeviceQueue;
    if (device >= kDevices || !error || (!deviceQueue && channel >= kChannels) || !mStates[device].open)
        return 0;
    mAdapters[device]->readError(deviceQueue ? HeronAdapter::kDeviceQueue : channel, error);
    return 1;
}

uint32_t HeronAdapters::readBoardInfo(uint32_t device, VciBoardInfo *info)
{
    if (device >= kDevices || !info || !mStates[device].open)
        return 0;
    return mAdapters[device]->readBoardInfo(info) ? 1 : 0;
}

uint32_t HeronAdapters::getReference(uint32_t device, uint32_t channel, uint32_t type, void *data)
{
    if (!usable(device, channel))
        return 0;
    HeronAdapter &adapter = *mAdapters[device];
    // Only type 1, the one-byte bus state code, is supported for reading; any other type is
    // reported on the channel.
    if (type != 1) {
        adapter.queueError(channel, HeronAdapter::kFailure);
        return 0;
    }
    std::vector<uint8_t> reply;
    if (!adapter.command(kReference1, {static_cast<uint8_t>(channel), 0x01}, channel, &reply) || !data)
        return 0;
    // More than the caller's buffer is meant to hold is not a state code.
    if (reply.size() > kReference1Size) {
        adapter.queueError(channel, HeronAdapter::kFailure);
        return 0;
    }
    // The reply may be shorter than one byte, in which case nothing is copied but the call still
    // succeeds.
    std::memcpy(data, reply.data(), reply.size());
    return 1;
}

uint32_t HeronAdapters::setReference(uint32_t device, uint32_t channel, uint32_t type, const void *data)
{
    if (!usable(device, channel))
        return 0;
    HeronAdapter &adapter = *mAdapters[device];
    const uint8_t ch = static_cast<uint8_t>(channel);
    const auto *bytes = static_cast<const uint8_t *>(data);
    switch (type) {
    case 2:
        // Type 2 forwards the first two caller bytes unchanged after the channel number.
        return bytes && adapter.command(kReference2, {ch, bytes[0], bytes[1]}, channel) ? 1 : 0;
    case 6:
        // Type 6 carries no caller data; only the channel is sent.
        return adapter.command(kReference6, {ch}, channel) ? 1 : 0;
    case 5: {
        if (!bytes)
            return 0;
        RecordReference reference;
        std::memcpy(&reference, bytes, sizeof(reference));
        // A zero control byte is refused without contacting the adapter.
        if (reference.control == 0)
            return 0;
        HeronWire::Record record = HeronWire::transmitRecord(channel, reference.frame);
        // The record's bytes 1 to 4 are zero in a plain transmit record; here they carry the low
        // 16 bits of the parameter, the control byte and number + 1.
        record[1] = static_cast<uint8_t>(reference.parameter);
        record[2] = static_cast<uint8_t>(reference.parameter >> 8);
        record[3] = reference.control;
        record[4] = static_cast<uint8_t>(reference.number + 1);
        // Recomputed because bytes 1 to 4 changed after transmitRecord wrote its checksum over
        // zeros.
        record[19] = HeronWire::xorOf(record.data(), 19);
        return adapter.writeRecords(channel, record.data(), record.size()) ? 1 : 0;
    }
    default:
        return 0;
    }
}

void HeronAdapters::suspend()
{
    // Set before any device closes, so that every closeAdapter call below keeps its flags.
    mSuspending = true;
    for (uint32_t device = 0; device < kDevices; ++device) {
        std::lock_guard<std::mutex> guard(mStates[device].lifecycle);
        if (mStates[device].open)
            closeAdapter(device);
    }
}

void HeronAdapters::resume()
{
    for (uint32_t device = 0; device < kDevices; ++device) {
        State &state = mStates[device];
        std::lock_guard<std::mutex> guard(state.lifecycle);
        // A device the caller never opened, or closed before the suspend, is left closed.
        if (!state.open)
            continue;
        // Still open for the caller, whose calls now fail: said where it
        // looks for errors.
        if (!mAdapters[device]->open()) {
            mAdapters[device]->reportFailureEverywhere();
            continue;
        }
        for (uint32_t channel = 0; channel < kChannels; ++channel) {
            // A channel whose set-up is refused again is not started; both command failures are
            // queued on the channel and otherwise ignored here.
            if (state.started[channel] && setUp(device, channel, state.configs[channel]))
                mAdapters[device]->command(kStartReset, {static_cast<uint8_t>(channel), 0x80}, channel);
        }
    }
    // Cleared only after every device has been handled, so a close reaching closeAdapter during
    // resume still keeps the flags.
    mSuspending = false;
}
