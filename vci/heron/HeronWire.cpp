/*
 * Encodes and decodes the adapter's wire formats. Outgoing frames become 20-byte records: a mark,
 * channel, flag byte, little-endian identifier, eight payload bytes and an XOR of the first 19
 * bytes. Incoming records decode into a data frame, a status error or a record to ignore. Command
 * packets and replies share one framing: four header bytes, a payload whose length sits in the low
 * 7 bits of byte 2, and a trailing XOR over everything before it.
 */
#include "HeronWire.h"

#include <algorithm>
#include <cstring>

namespace HeronWire {

namespace {

constexpr uint32_t kExtendedMask = 0x1FFFFFFFu;
constexpr uint32_t kStandardMask = 0x7FFu;

uint32_t readLe32(const uint8_t *bytes)
{
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

void writeLe32(uint8_t *bytes, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<uint8_t>(value >> (8 * i));
}

// Status type -> error code and which record bytes become detail bytes.
struct StatusRule
{
    uint8_t type;
    uint32_t code;
    uint8_t detailBytes;
    bool extraFromFirst;
};

// Type 4 also copies its first detail byte into extraDetail; type 5 carries no detail bytes, and
// types 6 and 8 to 15 have no rule, so they stay IgnoredStatus.
constexpr StatusRule kStatusRules[] = {
    {1, 0x01, 2, false}, {2, 0x02, 1, false}, {3, 0x04, 3, false},
    {4, 0x08, 1, true},  {5, 0x10, 0, false}, {7, 0x40, 3, false},
};

} // namespace

int replySlot(uint8_t code)
{
    for (size_t i = 0; i < kReplyCodes.size(); ++i) {
        if (kReplyCodes[i] == code)
            return static_cast<int>(i);
    }
    return -1;
}

uint8_t xorOf(const uint8_t *bytes, size_t count)
{
    uint8_t sum = 0;
    for (size_t i = 0; i < count; ++i)
        sum ^= bytes[i];
    return sum;
}

Record transmitRecord(uint32_t channel, const VciFrame &frame)
{
    Record record{};
    record[0] = kRecordMark;
    // Bytes 1 to 4 stay zero; byte 6 packs extended, remote, send mode and length, so extended
    // with send mode 2 and length 3 gives 0xA3.
    record[5] = static_cast<uint8_t>(channel & 0x1F);
    record[6] = static_cast<uint8_t>((frame.extended ? 0x80 : 0) | (frame.remote ? 0x40 : 0) |
                                     (frame.sendMode & 0x03) << 4 | (frame.length & 0x0F));
    writeLe32(&record[7], frame.identifier);
    std::memcpy(&record[11], frame.payload, 8);
    record[19] = xorOf(record.data(), 19);
    return record;
}

Decoded decodeRecord(const uint8_t *record)
{
    Decoded decoded;
    // A missing mark or an out-of-range channel returns kind Skipped.
    if (record[0] != kRecordMark)
        return decoded;
    decoded.channel = record[5] & 0x1F;
    if (decoded.channel >= kChannels)
        return decoded;
    const uint8_t flags = record[6];
    // Bit 7 of the channel byte marks a status record rather than a data frame.
    if (record[5] & 0x80) {
        decoded.kind = Decoded::IgnoredStatus;
        // Read as signed, flags 0x00 to 0x0F and 0x80 to 0xFF both fall here, so only status types
        // 1 to 7 reach the table; 0x90 becomes -112 and is ignored.
        if (static_cast<int8_t>(flags) <= 15)
            return decoded;
        const uint8_t type = flags >> 4;
        for (const StatusRule &rule : kStatusRules) {
            if (rule.type != type)
                continue;
            decoded.kind = Decoded::Status;
            decoded.error.errorCode = rule.code;
            std::memcpy(decoded.error.detail, &record[7], rule.detailBytes);
            if (rule.extraFromFirst)
                decoded.error.extraDetail = record[7];
        }
        return decoded;
    }
    decoded.kind = Decoded::Data;
    VciFrame &frame = decoded.frame;
    // The timestamp occupies bytes 1 to 4, the bytes a transmit record leaves zero.
    frame.timestamp = readLe32(&record[1]);
    frame.timestampValid = 1;
    frame.extended = (flags & 0x80) ? 1 : 0;
    frame.remote = (flags & 0x40) ? 1 : 0;
    frame.sendMode = (flags >> 4) & 0x03;
    // A length above 8 would send readers past the payload.
    frame.length = std::min<uint8_t>(flags & 0x0F, 8);
    // Identifier bits beyond 29 (extended) or 11 (standard) are dropped.
    frame.identifier = readLe32(&record[7]) & (frame.extended ? kExtendedMask : kStandardMask);
    std::memcpy(frame.payload, &record[11], 8);
    return decoded;
}

std::vector<uint8_t> commandPacket(uint8_t code, const std::vector<uint8_t> &payload)
{
    std::vector<uint8_t> packet(4 + payload.size());
    packet[0] = kPacketMark;
    packet[1] = code;
    // Bit 7 is always set on commands; a payload longer than 127 bytes wraps in this field.
    packet[2] = static_cast<uint8_t>(0x80 | (payload.size() & 0x7F));
    packet[3] = kCommandMark;
    std::copy(payload.begin(), payload.end(), packet.begin() + 4);
    // The checksum is appended, so a packet is 5 + payload bytes, the same size parseReply
    // requires.
    packet.push_back(xorOf(packet.data(), packet.size()));
    return packet;
}

bool parseReply(const uint8_t *bytes, size_t size, Reply &reply)
{
    if (size < 5)
        return false;
    const size_t length = bytes[2] & 0x7F;
    // The size must match exactly: a one-byte payload has 0x81 in byte 2 and a total of 6 bytes.
    if (size != length + 5 || replySlot(bytes[1]) < 0)
        return false;
    reply.code = bytes[1];
    reply.payload.assign(bytes + 4, bytes + 4 + length);
    // A bad checksum or a clear bit 7 still parses, so the reply reaches its slot, but it is
    // marked failed.
    reply.failed = xorOf(bytes, 4 + length) != bytes[4 + length] || !(bytes[2] & 0x80);
    return true;
}

} // namespace HeronWire
