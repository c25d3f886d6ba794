/*
 * Drives the cards through their driver's device path, one synchronous device-control request per
 * call. The constructor creates one named manual-reset event per card channel. open passes a
 * card's event handles to the driver, and receive waits on them when nothing is queued. request
 * counts a call as done only when the driver returned bytes, so most calls pass a 32-byte reply
 * buffer even when they ignore it. While any card is open the calling thread asks the system to
 * stay awake; the last close, or the destructor, withdraws that request.
 */
#include "KestrelCards.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Device-control codes: device type 0x8000, any access.
constexpr DWORD code(DWORD function, DWORD method)
{
    // Device type goes in the top 16 bits, function from bit 2 up, method in the low two bits:
    // code(0x800, 0) is 0x80002000 and code(0x806, 2) is 0x8000201A.
    return (0x8000u << 16) | (function << 2) | method;
}

constexpr DWORD kInitCan = code(0x800, 0);
constexpr DWORD kReadCanStatus = code(0x803, 0);
constexpr DWORD kGetReceiveNum = code(0x804, 0);
constexpr DWORD kTransmit = code(0x806, 2);
constexpr DWORD kReceive = code(0x807, 1);
constexpr DWORD kOpenDevice = code(0x808, 0);
constexpr DWORD kSetReference = code(0x809, 0);

// Size of every fixed request and reply buffer. open packs two 8-byte event handles into it;
// initCan packs a 4-byte channel plus the 16-byte VciInitConfig.
constexpr DWORD kRequestSize = 32;
// Zero bytes appended after the frames of a transmit request. With the 4-byte channel word, an
// empty transmit is exactly kRequestSize long.
constexpr DWORD kTransmitTail = 28;
constexpr EXECUTION_STATE kKeepAwake = 0x80000001u; // continuous, system required
constexpr EXECUTION_STATE kMayIdle = 0x00000001u;   // system required alone

using Buffer = std::array<uint8_t, kRequestSize>;

// Every per-channel request starts from this buffer: the channel index in its first four bytes,
// zeros after.
Buffer channelBuffer(uint32_t channel)
{
    Buffer buffer{};
    std::memcpy(buffer.data(), &channel, sizeof(channel));
    return buffer;
}

// Reads the 32-bit count the driver leaves at the start of a reply, in host byte order.
uint32_t firstWord(const Buffer &buffer)
{
    uint32_t value = 0;
    std::memcpy(&value, buffer.data(), sizeof(value));
    return value;
}

} // namespace

KestrelCards::KestrelCards()
{
    for (uint32_t card = 0; card < kCards; ++card) {
        for (uint32_t channel = 0; channel < kChannels; ++channel) {
            char name[32];
            // Each name comes from card * 16 + channel in two hex digits: card 2, channel 1 gives
            // 33, written 21.
            std::snprintf(name, sizeof(name), "QXR4410_AppRxEvent%02X", card * 16 + channel);
            // Manual reset, not signalled; shared when it exists already.
            mEntries[card].receiveEvents[channel] = CreateEventA(nullptr, TRUE, FALSE, name);
        }
    }
}

KestrelCards::~KestrelCards()
{
    for (Entry &entry : mEntries) {
        for (HANDLE &event : entry.receiveEvents) {
            if (event)
                CloseHandle(event);
            event = nullptr;
        }
        if (entry.device != INVALID_HANDLE_VALUE) {
            SetLastError(ERROR_SUCCESS);
            CloseHandle(entry.device);
            entry.device = INVALID_HANDLE_VALUE;
            // Checked after each close, so the wake request is withdrawn once the last open card
            // in the table has been closed.
            if (!anyOpen())
                SetThreadExecutionState(kMayIdle);
        }
    }
}

bool KestrelCards::accepted(uint32_t type, uint32_t card)
{
    if (type == kDeviceType && card < kCards)
        return true;
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
}

bool KestrelCards::accepted(uint32_t type, uint32_t card, const void *record)
{
    if (!accepted(type, card))
        return false;
    if (record)
        return true;
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
}

HANDLE KestrelCards::openPath(uint32_t card)
{
    char path[40];
    std::snprintf(path, sizeof(path), "\\\\.\\QXR4410Device%u", card);
    return CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                       nullptr);
}

bool KestrelCards::request(HANDLE device, DWORD controlCode, const void *input, DWORD inputSize, void *output,
                           DWORD outputSize, DWORD *bytes)
{
    // Cleared first, so a caller reading last-error afterwards sees only what this request set.
    SetLastError(ERROR_SUCCESS);
    DWORD returned = 0;
    const BOOL ok = DeviceIoControl(device, controlCode, const_cast<void *>(input), inputSize, output,
                                    outputSize, &returned, nullptr);
    if (bytes)
        *bytes = returned;
    // A platform success with zero bytes returned still counts as failure. That is why callers
    // hand in a reply buffer they never read.
    return ok && returned != 0;
}

bool KestrelCards::anyOpen() const
{
    return std::any_of(mEntries.begin(), mEntries.end(),
                       [](const Entry &entry) { return entry.device != INVALID_HANDLE_VALUE; });
}

uint32_t KestrelCards::open(uint32_t type, uint32_t card)
{
    if (!accepted(type, card))
        return 0;
    Entry &entry = mEntries[card];
    // Opening a card that is already open succeeds without a second handle.
    if (entry.device != INVALID_HANDLE_VALUE)
        return 1;
    HANDLE device = openPath(card);
    if (device == INVALID_HANDLE_VALUE)
        return 0;
    // Stored before the driver request, so the card counts as open even when that request fails.
    entry.device = device;
    Buffer input{};
    // Each channel's event handle goes in as a 64-bit value at offset 8 * channel. A 32-bit build
    // zero-extends it, so the driver sees one layout.
    for (uint32_t channel = 0; channel < kChannels; ++channel) {
        const uint64_t handle =
            static_cast<uint64_t>(reinterpret_cast<uintptr_t>(entry.receiveEvents[channel]));
        std::memcpy(input.data() + 8 * channel, &handle, sizeof(handle));
    }
    Buffer reply{};
    const bool ok = request(device, kOpenDevice, input.data(), kRequestSize, reply.data(), kRequestSize);
    // Requested on every open that got a handle, whether or not the driver accepted the events.
    SetThreadExecutionState(kKeepAwake);
    return ok ? 1 : 0;
}

uint32_t KestrelCards::close(uint32_t type, uint32_t card)
{
    if (!accepted(type, card))
        return 0;
    Entry &entry = mEntries[card];
    // A card that is not open has no handle to close.
    if (entry.device == INVALID_HANDLE_VALUE)
        return 0;
    const BOOL closed = CloseHandle(entry.device);
    entry.device = INVALID_HANDLE_VALUE;
    // Withdrawn only when no other card in the table is still open.
    if (!anyOpen())
        SetThreadExecutionState(kMayIdle);
    return closed ? 1 : 0;
}

uint32_t KestrelCards::initCan(uint32_t type, uint32_t card, uint32_t channel, const VciInitConfig *config)
{
    if (!accepted(type, card, config))
        return 0;
    // Layout: channel at offset 0, the 16-byte VciInitConfig at offsets 4 to 19, zeros to 31.
    Buffer input = channelBuffer(channel);
    std::memcpy(input.data() + 4, config, sizeof(VciInitConfig));
    Buffer reply{};
    return request(mEntries[card].device, kInitCan, input.data(), kRequestSize, reply.data(), kRequestSize)
               ? 1
               : 0;
}

// Used by every call that sends only a channel; the caller picks the code, and the reply content
// is ignored.
uint32_t KestrelCards::channelRequest(uint32_t type, uint32_t card, uint32_t channel, DWORD controlCode)
{
    if (!accepted(type, card))
        return 0;
    const Buffer input = channelBuffer(channel);
    Buffer reply{};
    return request(mEntries[card].device, controlCode, input.data(), kRequestSize, reply.data(), kRequestSize)
               ? 1
               : 0;
}

uint32_t KestrelCards::readCanStatus(uint32_t type, uint32_t card, uint32_t channel, VciChannelStatus *status)
{
    if (!accepted(type, card, status))
        return 0;
    const Buffer input = channelBuffer(channel);
    // The caller's status record is the output buffer itself, so the driver's 12 bytes land
    // directly in it.
    return request(mEntries[card].device, kReadCanStatus, input.data(), kRequestSize, status,
                   sizeof(VciChannelStatus))
               ? 1
               : 0;
}

uint32_t KestrelCards::setReference(uint32_t type, uint32_t card, uint32_t channel, uint32_t referenceType,
                                    const void *data)
{
    if (!accepted(type, card, data))
        return 0;
    Buffer input = channelBuffer(channel);
    // Layout: channel at 0, reference type at 4, and the first four bytes of data at 8, whatever
    // the reference type.
    std::memcpy(input.data() + 4, &referenceType, sizeof(referenceType));
    std::memcpy(input.data() + 8, data, sizeof(uint32_t));
    Buffer reply{};
    return request(mEntries[card].device, kSetReference, input.data(), kRequestSize, reply.data(),
                   kRequestSize)
               ? 1
               : 0;
}

// No argument check here; both callers validate type and card first. A failed request yields
// kFailedCount rather than 0, so failure is told apart from an empty queue.
uint32_t KestrelCards::countWaiting(uint32_t card, uint32_t channel)
{
    const Buffer input = channelBuffer(channel);
    Buffer reply{};
    if (!request(mEntries[card].device, kGetReceiveNum, input.data(), kRequestSize, reply.data(),
                 kRequestSize))
        return kFailedCount;
    return firstWord(reply);
}

uint32_t KestrelCards::receiveCount(uint32_t type, uint32_t card, uint32_t channel)
{
    // Failure here is kFailedCount, unlike the calls that answer 1 or 0.
    if (!accepted(type, card))
        return kFailedCount;
    return countWaiting(card, channel);
}

uint32_t KestrelCards::transmit(uint32_t type, uint32_t card, uint32_t channel, const VciFrame *frames,
                                uint32_t count)
{
    if (!accepted(type, card, frames))
        return kFailedCount;
    if (mEntries[card].device == INVALID_HANDLE_VALUE) {
        SetLastError(ERROR_NOT_READY);
        return kFailedCount;
    }
    HANDLE second = openPath(card);
    if (second == INVALID_HANDLE_VALUE) {
        SetLastError(ERROR_NOT_READY);
        return kFailedCount;
    }
    // Frames beyond 16 are not sent. Count 20 gives a request of 4 + 16 * 24 + 28 = 416 bytes and
    // a result of at most 16; count 0 gives 32 bytes with no frames.
    const uint32_t n = std::min(count, kMaxTransmit);
    std::vector<uint8_t> input(sizeof(uint32_t) + n * sizeof(VciFrame) + kTransmitTail, 0);
    std::memcpy(input.data(), &channel, sizeof(channel));
    if (n)
        std::memcpy(input.data() + sizeof(uint32_t), frames, n * sizeof(VciFrame));
    Buffer reply{};
    const bool ok = request(second, kTransmit, input.data(), static_cast<DWORD>(input.size()), reply.data(),
                            kRequestSize);
    // Closed on both the success and the failure path of the request.
    CloseHandle(second);
    // The driver cannot have sent more than it was given.
    return ok ? std::min(firstWord(reply), n) : kFailedCount;
}

uint32_t KestrelCards::receive(uint32_t type, uint32_t card, uint32_t channel, VciFrame *frames,
                               uint32_t capacity, int32_t waitMs)
{
    if (!accepted(type, card, frames))
        return kFailedCount;
    // Checked here because the channel indexes the event array below.
    if (channel >= kChannels) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return kFailedCount;
    }
    // Counted first, so the wait is skipped when frames are already queued.
    uint32_t waiting = countWaiting(card, channel);
    if (waiting == kFailedCount)
        return kFailedCount;
    if (waiting == 0) {
        if (waitMs == 0)
            return 0;
        // The platform's wait takes the time unsigned: -1 waits without limit.
        if (WaitForSingleObject(mEntries[card].receiveEvents[channel], static_cast<DWORD>(waitMs)) !=
            WAIT_OBJECT_0)
            return 0;
        // Recounted after the event fires. An empty or failed count at this point reads as no
        // frames, not as failure.
        waiting = countWaiting(card, channel);
        if (waiting == 0 || waiting == kFailedCount)
            return 0;
    }
    // Reads no more than is queued: capacity 10 with 3 waiting asks for 3 * 24 = 72 bytes.
    const uint32_t wanted = std::min(capacity, waiting);
    const Buffer input = channelBuffer(channel);
    DWORD bytes = 0;
    if (!request(mEntries[card].device, kReceive, input.data(), kRequestSize, frames,
                 static_cast<DWORD>(wanted * sizeof(VciFrame)), &bytes))
        return kFailedCount;
    // Never more than asked for, whatever byte count the driver reports.
    return std::min(static_cast<uint32_t>(bytes / sizeof(VciFrame)), wanted);
}

// Always returns 0; the only effect is last-error 87 for a bad type or index.
uint32_t KestrelCards::validateOnly(uint32_t type, uint32_t card)
{
    accepted(type, card);
    return 0;
}
