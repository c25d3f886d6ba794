/*
 * Builds the recording USB adapter: one entry for the adapter path under kInterfaceClass and one
 * entry per Pipe value, all added to Win32::DeviceRegistry in the constructor and removed in the
 * destructor. Writes to FramesOut are only recorded. Writes to CommandsOut are recorded and
 * answered at once by pushing a packet onto RepliesIn. sendRecords and sendReply push the
 * adapter's own traffic onto FramesIn and RepliesIn. The static helpers build the byte layouts the
 * tests exchange, closing command, reply and data packets with the XOR of their earlier bytes.
 */
#include "RecordingHeron.h"

#include <DeviceRegistry.h>

namespace {

const GUID kInterfaceClass = {0x9BCF9B9B, 0x29E6, 0x4F9B, {0xA2, 0x96, 0x73, 0x47, 0x23, 0xCA, 0xE9, 0x1B}};

// The device path itself: opened only to see that the adapter is there.
class AdapterDevice : public Win32::Device
{
public:
    void control(const Win32::IoRequestPtr &request) override
    {
        // Every request on the adapter path itself fails; only opening it has any effect.
        request->complete(ERROR_INVALID_PARAMETER, 0);
    }
};

QByteArray bytes(const HeronPipe::Packet &packet)
{
    return QByteArray(reinterpret_cast<const char *>(packet.data()), static_cast<int>(packet.size()));
}

HeronPipe::Packet packet(const QByteArray &bytes)
{
    return HeronPipe::Packet(bytes.begin(), bytes.end());
}

// XOR of all bytes, 0 for an empty array. A packet whose last byte is this value over the rest
// XORs to 0 as a whole.
char xorOf(const QByteArray &bytes)
{
    char sum = 0;
    for (char byte : bytes)
        sum ^= byte;
    return sum;
}

} // namespace

RecordingHeron::RecordingHeron(const QByteArray &name) : path("\\\\?\\USB#TEST_HERON#" + name.toStdString())
{
    for (auto &pipe : pipes)
        pipe = std::make_shared<HeronPipe>();
    pipes[FramesOut]->setWriter([this](const HeronPipe::Packet &written) {
        std::lock_guard<std::mutex> guard(mMutex);
        mFrameWrites.append(bytes(written));
        return ERROR_SUCCESS;
    });
    pipes[CommandsOut]->setWriter([this](const HeronPipe::Packet &written) {
        const QByteArray sent = bytes(written);
        {
            std::lock_guard<std::mutex> guard(mMutex);
            mCommands.append(sent);
        }
        // The mutex is released before answer runs, so a script may read commands(). The default
        // always replies, since reply() never returns an empty packet; a custom answer returns an
        // empty array to stay silent.
        const QByteArray answered = answer ? answer(sent) : reply(uint8_t(sent[1]), defaultPayload(sent));
        if (!answered.isEmpty())
            sendReply(answered);
        return ERROR_SUCCESS;
    });
    Win32::DeviceRegistry::add(path, std::make_shared<AdapterDevice>(), &kInterfaceClass);
    // Pipe paths are the adapter path plus \PIPE00 to \PIPE03 in Pipe enum order, so FramesIn is
    // PIPE00 and CommandsOut is PIPE03.
    for (int pipe = 0; pipe < 4; ++pipe)
        Win32::DeviceRegistry::add(path + "\\PIPE0" + std::to_string(pipe), pipes[pipe]);
}

RecordingHeron::~RecordingHeron()
{
    Win32::DeviceRegistry::remove(path);
    for (int pipe = 0; pipe < 4; ++pipe)
        Win32::DeviceRegistry::remove(path + "\\PIPE0" + std::to_string(pipe));
}

QVector<QByteArray> RecordingHeron::frameWrites() const
{
    std::lock_guard<std::mutex> guard(mMutex);
    return mFrameWrites;
}

QVector<QByteArray> RecordingHeron::commands() const
{
    std::lock_guard<std::mutex> guard(mMutex);
    return mCommands;
}

void RecordingHeron::clear()
{
    std::lock_guard<std::mutex> guard(mMutex);
    mFrameWrites.clear();
    mCommands.clear();
}

void RecordingHeron::sendRecords(const QByteArray &records)
{
    pipes[FramesIn]->push(packet(records));
}

void RecordingHeron::sendReply(const QByteArray &reply)
{
    pipes[RepliesIn]->push(packet(reply));
}

void RecordingHeron::unplug()
{
    for (auto &pipe : pipes)
        pipe->unplug();
}

QByteArray RecordingHeron::reply(uint8_t code, const QByteArray &payload, bool accepted)
{
    // Layout: 0x7E, the code, the payload size with 0x80 set when accepted, a zero byte, the
    // payload, then the XOR. Example: reply(0x28, 02) gives 7E 28 81 00 02 D5.
    QByteArray packet;
    packet.append(char(0x7E)).append(char(code));
    packet.append(char((accepted ? 0x80 : 0) | payload.size())).append(char(0x00)).append(payload);
    return packet.append(xorOf(packet));
}

QByteArray RecordingHeron::command(uint8_t code, const QByteArray &payload)
{
    QByteArray packet;
    // Same layout as reply() except that 0x80 is always set and byte 3 is 0x11. Example:
    // command(0x01, 04) gives 7E 01 81 11 04 EB, for which defaultPayload returns 34 12.
    packet.append(char(0x7E)).append(char(code)).append(char(0x80 | payload.size())).append(char(0x11));
    packet.append(payload);
    return packet.append(xorOf(packet));
}

QByteArray RecordingHeron::defaultPayload(const QByteArray &command)
{
    // Byte 4 is the first payload byte of a command() packet, so a code-1 command must be at least
    // five bytes long.
    const uint8_t code = uint8_t(command[1]);
    if (code == 0x01 && command[4] == 4)
        return QByteArray::fromHex("3412");
    if (code == 0x01 && command[4] == 7)
        return QByteArray::fromHex("7856");
    if (code == 0x01)
        return "HRN-0042";
    if (code == 0x28)
        return QByteArray::fromHex("02");
    // Any other code gets an empty payload, which reply() still turns into a five-byte packet.
    return {};
}

QByteArray RecordingHeron::dataRecord(uint8_t channel, uint32_t id, uint8_t flags, const QByteArray &payload,
                                      uint32_t timestamp)
{
    // Layout: byte 0 is 0x0F, bytes 1–4 hold the timestamp little-endian, byte 5 the channel, byte
    // 6 the flags, bytes 7–10 the id little-endian, the payload starts at 11, and byte 19 holds
    // the XOR of bytes 0–18. Example: id 0x123 puts 23 01 00 00 in bytes 7–10.
    QByteArray record(20, '\0');
    record[0] = 0x0F;
    for (int i = 0; i < 4; ++i) {
        record[1 + i] = char(timestamp >> (8 * i));
        record[7 + i] = char(id >> (8 * i));
    }
    record[5] = char(channel);
    record[6] = char(flags);
    // A payload of up to eight bytes fits into bytes 11–18, and any unused bytes there stay zero.
    record.replace(11, payload.size(), payload);
    record[19] = xorOf(record.left(19));
    return record;
}

QByteArray RecordingHeron::statusRecord(uint8_t channel, uint8_t flags, const QByteArray &bytes)
{
    // Unlike dataRecord, the channel byte has 0x80 set, there is no timestamp or id, the bytes
    // start at 7, and byte 19 gets no XOR.
    QByteArray record(20, '\0');
    record[0] = 0x0F;
    record[5] = char(0x80 | channel);
    record[6] = char(flags);
    record.replace(7, bytes.size(), bytes);
    return record;
}
