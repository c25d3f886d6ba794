/*
 * Drives PCI cards found by device-interface class. The channel count, request layout and
 * reference support come from the one kCardBuild linked into the build. A card is opened by
 * enumerating the present interfaces of that class and opening the one at the card's index for
 * overlapped I/O; the handle stays in mHandles until close. Each call builds a word buffer with
 * input, and request issues one device-control request and waits for it on an event of its own.
 * Calls answer 0 on failure, and frame counts are clipped to whole frames that fit the caller's
 * array.
 */
#include "PciCards.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr DWORD kInitCan = 0x80002000u;
constexpr DWORD kReadCanStatus = 0x8000200Cu;
constexpr DWORD kGetReceiveNum = 0x80002010u;
constexpr DWORD kTransmit = 0x80002019u;
constexpr DWORD kReceive = 0x8000201Eu;
constexpr DWORD kSetReference6 = 0x80002020u;
constexpr DWORD kSetReference100 = 0x80002024u;

constexpr uint32_t kReference6 = 6;
constexpr uint32_t kReference100 = 100;
constexpr DWORD kFrameSize = sizeof(VciFrame);

// The frames a byte count stands for, never more than the caller's array
// holds, whatever count the driver reports.
uint32_t wholeFrames(DWORD bytes, uint32_t limit)
{
    // Partial frames are dropped: 50 bytes with limit 4 gives 2, and 240 bytes with limit 4 gives
    // 4.
    const uint32_t frames = bytes / kFrameSize;
    return frames < limit ? frames : limit;
}

} // namespace

bool PciCards::isOpen(uint32_t card) const
{
    // A null handle and an invalid handle both read as closed, so a never-opened slot and a closed
    // one behave alike.
    return card < kCards && mHandles[card] != nullptr && mHandles[card] != INVALID_HANDLE_VALUE;
}

bool PciCards::usable(uint32_t card, uint32_t channel) const
{
    // A channel at or past the build's channel count is refused before any request, as is a card
    // that is not open.
    return card < kCards && channel < kCardBuild.channels && isOpen(card);
}

HANDLE PciCards::openCard(uint32_t card)
{
    const GUID &interfaceClass = kCardBuild.interfaceClass;
    // Only interfaces of devices present now are listed. The card index is a position in that
    // list, so numbering follows whatever cards are present.
    HDEVINFO set =
        SetupDiGetClassDevsA(&interfaceClass, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_HANDLE_VALUE)
        return INVALID_HANDLE_VALUE;
    SP_DEVICE_INTERFACE_DATA data{};
    data.cbSize = sizeof(data);
    DWORD size = 0;
    // The first detail call, given no buffer, must fail with ERROR_INSUFFICIENT_BUFFER to report
    // the size it needs; success or any other error ends the open.
    if (!SetupDiEnumDeviceInterfaces(set, nullptr, &interfaceClass, card, &data) ||
        SetupDiGetDeviceInterfaceDetailA(set, &data, nullptr, 0, &size, nullptr) ||
        GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
        SetupDiDestroyDeviceInfoList(set);
        return INVALID_HANDLE_VALUE;
    }
    auto *detail = static_cast<PSP_DEVICE_INTERFACE_DETAIL_DATA_A>(std::calloc(1, size));
    if (!detail) {
        SetupDiDestroyDeviceInfoList(set);
        return INVALID_HANDLE_VALUE;
    }
    // cbSize holds the fixed structure size, not the allocated size, as the setup API expects.
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
    const BOOL found = SetupDiGetDeviceInterfaceDetailA(set, &data, detail, size, nullptr, nullptr);
    SetupDiDestroyDeviceInfoList(set);
    HANDLE device = INVALID_HANDLE_VALUE;
    // Opened for overlapped I/O, which is why request always supplies an OVERLAPPED and then waits
    // on it.
    if (found)
        device =
            CreateFileA(detail->DevicePath, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                        nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    std::free(detail);
    return device;
}

// With a two-channel build, channel 1 and words {500} give 8 bytes, 1 then 500; a one-channel
// build sends only 500. Words are copied in host byte order.
std::vector<uint8_t> PciCards::input(uint32_t channel, std::initializer_list<uint32_t> words)
{
    std::vector<uint8_t> buffer;
    const auto append = [&buffer](uint32_t word) {
        const size_t at = buffer.size();
        buffer.resize(at + sizeof(word));
        std::memcpy(buffer.data() + at, &word, sizeof(word));
    };
    if (kCardBuild.channelInRequests)
        append(channel);
    for (uint32_t word : words)
        append(word);
    return buffer;
}

bool PciCards::request(HANDLE device, DWORD code, std::vector<uint8_t> in, void *out, DWORD outSize,
                       Expect expect, DWORD *bytes)
{
    // An auto-reset event is created and closed for each request, so concurrent requests never
    // share one.
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (!event)
        return false;
    OVERLAPPED overlapped{};
    overlapped.hEvent = event;
    DWORD returned = 0;
    // A request that completes at once returns true and keeps whatever byte count it reported.
    bool ok = DeviceIoControl(device, code, in.empty() ? nullptr : in.data(), static_cast<DWORD>(in.size()),
                              out, outSize, &returned, &overlapped) != FALSE;
    if (!ok && GetLastError() == ERROR_IO_PENDING) {
        // Only a request that went pending has its byte count tested.
        ok = GetOverlappedResult(device, &overlapped, &returned, TRUE) != FALSE &&
             (expect.exactly == 0 || returned == expect.exactly) && returned >= expect.atLeast;
    }
    CloseHandle(event);
    if (bytes)
        *bytes = returned;
    return ok;
}

uint32_t PciCards::open(uint32_t card)
{
    if (card >= kCards)
        return 0;
    if (isOpen(card))
        return 1;
    // A failed open stores INVALID_HANDLE_VALUE, which isOpen reads as closed.
    mHandles[card] = openCard(card);
    return isOpen(card) ? 1 : 0;
}

uint32_t PciCards::close(uint32_t card)
{
    if (!isOpen(card))
        return 0;
    CloseHandle(mHandles[card]);
    mHandles[card] = INVALID_HANDLE_VALUE;
    return 1;
}

uint32_t PciCards::initCan(uint32_t card, uint32_t channel, const VciInitConfig *config)
{
    if (!config || !usable(card, channel))
        return 0;
    std::vector<uint8_t> in = input(channel);
    const auto *bytes = reinterpret_cast<const uint8_t *>(config);
    // Request body: the optional channel word, then the 16-byte VciInitConfig byte for byte.
    in.insert(in.end(), bytes, bytes + sizeof(VciInitConfig));
    return request(mHandles[card], kInitCan, std::move(in), nullptr, 0) ? 1 : 0;
}

uint32_t PciCards::plainRequest(uint32_t card, uint32_t channel, DWORD code)
{
    if (!usable(card, channel))
        return 0;
    return request(mHandles[card], code, input(channel), nullptr, 0) ? 1 : 0;
}

uint32_t PciCards::readCanStatus(uint32_t card, uint32_t channel, VciChannelStatus *status)
{
    if (!status || !usable(card, channel))
        return 0;
    // When the request goes pending, exactly 12 bytes must come back, or the call fails.
    const Expect expect{sizeof(VciChannelStatus), 0};
    return request(mHandles[card], kReadCanStatus, input(channel), status, sizeof(VciChannelStatus), expect)
               ? 1
               : 0;
}

uint32_t PciCards::receiveCount(uint32_t card, uint32_t channel)
{
    if (!usable(card, channel))
        return 0;
    uint32_t waiting = 0;
    const Expect expect{sizeof(waiting), 0};
    // A failed request and an empty queue both give 0.
    return request(mHandles[card], kGetReceiveNum, input(channel), &waiting, sizeof(waiting), expect)
               ? waiting
               : 0;
}

uint32_t PciCards::transmit(uint32_t card, uint32_t channel, const VciFrame *frames, uint32_t count)
{
    // A count of 0 returns 0 without any request.
    if (!frames || count == 0 || !usable(card, channel))
        return 0;
    DWORD bytes = 0;
    // The driver reads the frames from the output buffer (input direct).
    if (!request(mHandles[card], kTransmit, input(channel), const_cast<VciFrame *>(frames),
                 count * kFrameSize, {0, kFrameSize}, &bytes))
        return 0;
    // A pending request must report at least one whole frame; the result is then clipped to count.
    return wholeFrames(bytes, count);
}

uint32_t PciCards::receive(uint32_t card, uint32_t channel, VciFrame *frames, uint32_t capacity,
                           int32_t waitMs)
{
    if (!frames || capacity == 0 || !usable(card, channel))
        return 0;
    // waitMs reaches the driver as an unsigned word, so -1 becomes 0xFFFFFFFF.
    DWORD bytes = 0;
    // The driver carries out the wait.
    if (!request(mHandles[card], kReceive, input(channel, {static_cast<uint32_t>(waitMs)}), frames,
                 capacity * kFrameSize, {0, kFrameSize}, &bytes))
        return 0;
    return wholeFrames(bytes, capacity);
}

uint32_t PciCards::setReference(uint32_t card, uint32_t channel, uint32_t referenceType, const void *data)
{
    if (!usable(card, channel))
        return 0;
    // Type 6 sends the first four bytes of data after the channel word. With null data it falls
    // through to 0.
    if (referenceType == kReference6 && data) {
        uint32_t word = 0;
        std::memcpy(&word, data, sizeof(word));
        return request(mHandles[card], kSetReference6, input(channel, {word}), nullptr, 0) ? 1 : 0;
    }
    // Type 100 sends no input at all, not even the channel, and fails unless the build supports
    // it.
    if (referenceType == kReference100 && kCardBuild.hasReference100)
        return request(mHandles[card], kSetReference100, {}, nullptr, 0) ? 1 : 0;
    // Any other reference type fails without a request.
    return 0;
}
