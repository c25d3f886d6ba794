#pragma once

// The adapter's wire formats: 20-byte frame records on the frame pipes and
// checksummed command and reply packets on the command pipes.

#include <vci.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace HeronWire {

constexpr size_t kRecordSize = 20;
constexpr uint8_t kRecordMark = 0x0F;
constexpr uint8_t kPacketMark = 0x7E;
constexpr uint8_t kCommandMark = 0x11;
constexpr uint32_t kChannels = 8;

// Command codes, in the order of the reply slots.
constexpr std::array<uint8_t, 7> kReplyCodes = {0x01, 0x23, 0x24, 0x25, 0x26, 0x28, 0x29};
// The slot of a reply code, -1 for a code that is not one.
int replySlot(uint8_t code);

using Record = std::array<uint8_t, kRecordSize>;

uint8_t xorOf(const uint8_t *bytes, size_t count);

// A transmit record for the channel.
Record transmitRecord(uint32_t channel, const VciFrame &frame);

// What one record from the adapter holds.
struct Decoded
{
    enum Kind
    {
        Skipped,
        Data,
        Status,
        IgnoredStatus
    } kind = Skipped;
    uint32_t channel = 0;
    VciFrame frame{};
    VciErrorInfo error{};
};
Decoded decodeRecord(const uint8_t *record);

// A command packet: mark, code, length with bit 7, 0x11, payload, XOR.
std::vector<uint8_t> commandPacket(uint8_t code, const std::vector<uint8_t> &payload);

struct Reply
{
    uint8_t code = 0;
    bool failed = true;
    std::vector<uint8_t> payload;
};
// False for a packet that is not exactly one reply of a known code.
bool parseReply(const uint8_t *bytes, size_t size, Reply &reply);

} // namespace HeronWire
