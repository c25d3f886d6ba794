// heron's wire formats: any record from the adapter decodes to a frame
// within its bounds or to nothing, and any reply packet is taken only whole,
// its checksum judged.
#include "FuzzSupport.h"
#include "HeronWire.h"

#include <cstring>

using FuzzSupport::require;

namespace {

// Each input block is one wire record. A skipped record needs nothing further, and a status or
// other non-data record need only name a valid channel. A data record must also fit the frame
// bounds and then go out through transmitRecord and come back unchanged.
void checkRecord(const uint8_t *record)
{
    const HeronWire::Decoded decoded = HeronWire::decodeRecord(record);
    if (decoded.kind == HeronWire::Decoded::Skipped)
        return;
    require(decoded.channel < HeronWire::kChannels, "a record names one of the eight channels");
    if (decoded.kind != HeronWire::Decoded::Data)
        return;
    const VciFrame &frame = decoded.frame;
    require(frame.length <= 8, "a frame holds at most eight bytes");
    require(frame.identifier <= (frame.extended ? 0x1FFFFFFFu : 0x7FFu), "the identifier fits its format");
    // What the library would send for this frame reads back as the frame.
    const HeronWire::Record sent = HeronWire::transmitRecord(decoded.channel, frame);
    // A record's checksum is the XOR of its first 19 bytes, stored in byte 19.
    require(HeronWire::xorOf(sent.data(), 19) == sent[19], "a sent record carries its checksum");
    const HeronWire::Decoded back = HeronWire::decodeRecord(sent.data());
    require(back.kind == HeronWire::Decoded::Data && back.channel == decoded.channel,
            "a sent record is data");
    require(back.frame.identifier == frame.identifier && back.frame.length == frame.length &&
                back.frame.extended == frame.extended && back.frame.remote == frame.remote &&
                back.frame.sendMode == frame.sendMode && !std::memcmp(back.frame.payload, frame.payload, 8),
            "a frame survives its round trip");
}

void checkReply(const uint8_t *data, size_t size)
{
    HeronWire::Reply reply;
    if (!HeronWire::parseReply(data, size, reply))
        return;
    // Byte 2 carries the payload length in its low seven bits and a flag in its top bit. A reply
    // is its payload plus five more bytes, so a length of 3 means parseReply may accept only an
    // input of exactly 8 bytes.
    const size_t length = data[2] & 0x7F;
    require(size == length + 5 && reply.payload.size() == length, "a reply is taken only whole");
    require(HeronWire::replySlot(reply.code) >= 0, "a reply has a known code");
    // A reply marked failed may carry a wrong checksum or a clear flag. A good reply must have
    // both right.
    if (!reply.failed)
        require(HeronWire::xorOf(data, size - 1) == data[size - 1] && (data[2] & 0x80),
                "a good reply is checked");
    // Rebuilding the packet from the parsed code and payload must give a good reply with the same
    // payload.
    const std::vector<uint8_t> packet = HeronWire::commandPacket(reply.code, reply.payload);
    HeronWire::Reply again;
    require(HeronWire::parseReply(packet.data(), packet.size(), again) && !again.failed &&
                again.payload == reply.payload,
            "a packet of ours parses as a good reply");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Every whole record in the input is checked, and a shorter tail is left out. The whole input
    // is then also tried as a single reply.
    for (size_t at = 0; at + HeronWire::kRecordSize <= size; at += HeronWire::kRecordSize)
        checkRecord(data + at);
    checkReply(data, size);
    return 0;
}
