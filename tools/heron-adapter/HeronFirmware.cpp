/*
 * Emulates one adapter's firmware over Unix-domain packet sockets. listen opens four listening
 * sockets named after the adapter index, and each accepted connection gets a read notifier.
 * Commands are checked, answered by answer and replied on the replies pipe. Twenty-byte frame
 * records from the frames-out pipe become writes on the matching channel's Qt CAN device. Frames
 * received on a started channel go the other way: they are packed as records and batched by
 * queueRecord and the flush timer into the frames-in pipe.
 */
#include "HeronFirmware.h"

#include "BridgeConfig.h"

#include <QCanBus>
#include <QCanBusDevice>
#include <QDir>
#include <QSocketNotifier>
#include <QTimer>
#include <QtEndian>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr int kRecordSize = 20;
constexpr int kRecordsPerPacket = 64;
// What a started channel holds while its bus connection is being made.
constexpr int kMaxWaitingFrames = 4096;

// Both commands and records use this XOR as their checksum, taken over every byte before the
// checksum byte.
char xorOf(const QByteArray &bytes)
{
    char sum = 0;
    for (char byte : bytes)
        sum ^= byte;
    return sum;
}

// Returns a listening, nonblocking SOCK_SEQPACKET socket at path, or -1 on failure. The path must
// fit sun_path with its terminating zero. Any stale file at the path is removed first, so a rerun
// can bind. Packet sockets keep message boundaries, so each later recv yields one packet.
int listenOn(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address{};
    if (size_t(name.size()) >= sizeof(address.sun_path))
        return -1;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()) + 1);
    ::unlink(name.constData());
    const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0 || ::listen(fd, 4) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

HeronFirmware::HeronFirmware(uint32_t index, const QString &socketFolder, const FirmwareFaults &faults,
                             const TransferTiming &timing, QObject *parent)
    : QObject(parent), mIndex(index), mFolder(socketFolder), mFaults(faults), mTiming(timing)
{
    mFlushTimer = new QTimer(this);
    mFlushTimer->setSingleShot(true);
    mFlushTimer->setTimerType(Qt::PreciseTimer);
    connect(mFlushTimer, &QTimer::timeout, this, &HeronFirmware::flushRecords);
    // The index is padded to five digits: index 3 gives "HRN00003".
    serialNumber = QByteArray("HRN") + QByteArray::number(index).rightJustified(5, '0');
    mListeners.fill(-1);
    mConnections.fill(-1);
    mClock.start();
}

HeronFirmware::~HeronFirmware()
{
    for (int channel = 0; channel < int(mChannels.size()); ++channel)
        stopChannel(channel);
    unplug();
}

bool HeronFirmware::listen()
{
    QDir().mkpath(mFolder);
    for (int pipe = 0; pipe < kPipes; ++pipe) {
        // Paths follow "<folder>/heron<index>-PIPE0<pipe>": folder /run/x, index 1 and pipe 3 give
        // /run/x/heron1-PIPE03. Pipes opened before a failure stay listening until unplug.
        const QString path = QStringLiteral("%1/heron%2-PIPE0%3").arg(mFolder).arg(mIndex).arg(pipe);
        mListeners[pipe] = listenOn(path);
        if (mListeners[pipe] < 0) {
            mError = QStringLiteral("cannot listen on %1").arg(path);
            return false;
        }
        mListenNotifiers[pipe] = new QSocketNotifier(mListeners[pipe], QSocketNotifier::Read, this);
        connect(mListenNotifiers[pipe], &QSocketNotifier::activated, this, [this, pipe] { acceptOn(pipe); });
    }
    return true;
}

void HeronFirmware::acceptOn(int pipe)
{
    // Blocking: a frame burst waits for the socket rather than getting lost;
    // reads happen only when the notifier says there is a packet.
    const int fd = ::accept4(mListeners[pipe], nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0)
        return;
    // A new opener replaces the old one, as a re-plugged adapter would.
    dropConnection(pipe);
    mConnections[pipe] = fd;
    mReadNotifiers[pipe] = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(mReadNotifiers[pipe], &QSocketNotifier::activated, this, [this, pipe] { readFrom(pipe); });
    // The unplug fault is timed from the first connection on any pipe and is scheduled only once.
    if (mFaults.unplugAfterMs >= 0 && !mUnplugScheduled) {
        mUnplugScheduled = true;
        QTimer::singleShot(mFaults.unplugAfterMs, this, &HeronFirmware::unplug);
    }
}

void HeronFirmware::readFrom(int pipe)
{
    char buffer[4096];
    const ssize_t size = ::recv(mConnections[pipe], buffer, sizeof(buffer), 0);
    // A size of zero means the peer closed. EAGAIN is a wakeup with nothing to read and keeps the
    // connection; any other error drops it.
    if (size <= 0) {
        if (size == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
            dropConnection(pipe);
        return;
    }
    const QByteArray packet(buffer, int(size));
    if (pipe == CommandsOut)
        handleCommand(packet);
    else if (pipe == FramesOut)
        handleRecords(packet);
}

void HeronFirmware::dropConnection(int pipe)
{
    delete mReadNotifiers[pipe];
    mReadNotifiers[pipe] = nullptr;
    if (mConnections[pipe] >= 0)
        ::close(mConnections[pipe]);
    mConnections[pipe] = -1;
}

void HeronFirmware::unplug()
{
    for (int pipe = 0; pipe < kPipes; ++pipe) {
        dropConnection(pipe);
        delete mListenNotifiers[pipe];
        mListenNotifiers[pipe] = nullptr;
        if (mListeners[pipe] >= 0) {
            ::close(mListeners[pipe]);
            ::unlink(
                QFile::encodeName(QStringLiteral("%1/heron%2-PIPE0%3").arg(mFolder).arg(mIndex).arg(pipe))
                    .constData());
        }
        mListeners[pipe] = -1;
    }
}

// MSG_NOSIGNAL makes a write to a closed peer return an error instead of raising SIGPIPE. With no
// connection, the packet is dropped.
void HeronFirmware::send(int pipe, const QByteArray &packet)
{
    if (mConnections[pipe] >= 0)
        ::send(mConnections[pipe], packet.constData(), size_t(packet.size()), MSG_NOSIGNAL);
}

void HeronFirmware::handleCommand(const QByteArray &packet)
{
    // A command is 0x7E, the code, the length in the low seven bits, one more byte, the payload,
    // and an XOR over all bytes before it. A 2-byte payload therefore makes a 7-byte packet with
    // the checksum at index 6. Anything else gets no reply.
    if (packet.size() < 5 || quint8(packet[0]) != 0x7E)
        return;
    const int length = quint8(packet[2]) & 0x7F;
    if (packet.size() != length + 5 || xorOf(packet.left(4 + length)) != packet[4 + length])
        return;
    const quint8 code = quint8(packet[1]);
    bool accepted = true;
    const QByteArray payload = answer(code, packet.mid(4, length), accepted);
    // A faultCode of -1 applies the reply faults to every code; otherwise they apply only to the
    // matching code.
    const bool faulty = mFaults.faultCode < 0 || mFaults.faultCode == code;
    if (faulty && mFaults.noReply)
        return;
    QByteArray reply;
    reply.append(char(0x7E))
        .append(char(code))
        .append(char((accepted ? 0x80 : 0) | payload.size()))
        .append('\0');
    reply.append(payload);
    // The extra byte sits before the checksum, and the checksum still covers only the declared
    // length.
    if (faulty && mFaults.wrongLength)
        reply.append('\0');
    char sum = xorOf(reply.left(4 + payload.size()));
    if (faulty && mFaults.badXor)
        sum = char(sum ^ 0x5A);
    send(RepliesIn, reply.append(sum));
}

QByteArray HeronFirmware::answer(quint8 code, const QByteArray &payload, bool &accepted)
{
    // An empty payload gives -1. That value, like any channel of 8 or more, fails validChannel.
    const int channel = payload.isEmpty() ? -1 : quint8(payload[0]);
    const bool validChannel = channel >= 0 && channel < int(mChannels.size());
    // Encodes little-endian: 0x0210 becomes the bytes 10 02.
    const auto word = [](quint16 value) {
        QByteArray bytes(2, '\0');
        qToLittleEndian(value, bytes.data());
        return bytes;
    };
    switch (code) {
    // The selector byte picks the answer: 4 gives the hardware version, 7 the firmware version, 8
    // up to 20 serial bytes; any other selector is refused.
    case 0x01:
        if (channel == 4)
            return word(hardwareVersion);
        if (channel == 7)
            return word(firmwareVersion);
        if (channel == 8)
            return serialNumber.left(20);
        accepted = false;
        return {};
    case 0x23:
        accepted = validChannel && payload.size() == 5;
        if (accepted) {
            mChannels[channel].timing0 = quint8(payload[3]);
            mChannels[channel].timing1 = quint8(payload[4]);
        }
        return {};
    case 0x24:
        accepted = validChannel && payload.size() == 2;
        // A second byte of 0x80 starts the channel; any other value stops it.
        if (accepted && quint8(payload[1]) == 0x80)
            startChannel(channel);
        else if (accepted)
            stopChannel(channel);
        return {};
    case 0x25:
        accepted = validChannel && payload.size() == 11;
        return {};
    case 0x28:
        accepted = validChannel;
        // Bus state code: 0 error active.
        return QByteArray(1, '\0');
    default:
        accepted = validChannel;
        return {};
    }
}

void HeronFirmware::startChannel(int channel)
{
    Channel &state = mChannels[channel];
    // A device is made on the first start and again after each stop, since stopChannel deletes it.
    // If the plugin cannot make one, only a warning results, and records for that channel keep
    // being ignored.
    if (!state.device) {
        const ChannelTarget target = BridgeConfig::target(mIndex, uint32_t(channel));
        QString error;
        state.device =
            QCanBus::instance()->createDevice(target.plugin, BridgeConfig::pluginInterface(target), &error);
        if (!state.device) {
            qWarning("HeronFirmware::startChannel: %s", qPrintable(error));
            return;
        }
        state.device->setParent(this);
        connect(state.device, &QCanBusDevice::framesReceived, this,
                [this, channel] { forwardReceived(channel); });
        connect(state.device, &QCanBusDevice::stateChanged, this,
                [this, channel](QCanBusDevice::CanBusDeviceState deviceState) {
                    if (deviceState == QCanBusDevice::ConnectedState)
                        writeWaiting(channel);
                });
    }
    if (state.device->state() == QCanBusDevice::UnconnectedState)
        state.device->connectDevice();
    sendStatusBurst(channel);
}

void HeronFirmware::stopChannel(int channel)
{
    Channel &state = mChannels[channel];
    if (!state.device)
        return;
    state.device->disconnectDevice();
    delete state.device;
    state.device = nullptr;
    state.waiting.clear();
}

void HeronFirmware::sendStatusBurst(int channel)
{
    if (mFaults.statusBurst <= 0)
        return;
    flushRecords(); // in order behind the frames before
    static const quint8 kTypes[] = {1, 2, 3, 4, 5, 6, 7};
    QByteArray packet;
    // Records go out 64 to a packet, so a burst of 150 is sent as 64, 64 and 22. Bit 7 of the
    // channel byte sets them apart from frame records. The type cycles 1 to 7 in the high nibble
    // of byte 6, and bytes 7 and 8 hold the running count.
    for (int i = 0; i < mFaults.statusBurst; ++i) {
        QByteArray record(kRecordSize, '\0');
        record[0] = 0x0F;
        record[5] = char(0x80 | channel);
        record[6] = char(kTypes[i % 7] << 4);
        record[7] = char(i);
        record[8] = char(i >> 8);
        packet += record;
        if (packet.size() == kRecordsPerPacket * kRecordSize) {
            send(FramesIn, packet);
            packet.clear();
        }
    }
    if (!packet.isEmpty())
        send(FramesIn, packet);
}

void HeronFirmware::forwardReceived(int channel)
{
    QCanBusDevice *device = mChannels[channel].device;
    while (device && device->framesAvailable()) {
        const QCanBusFrame frame = device->readFrame();
        // Other frame types are read and discarded, so the loop still drains the device.
        if (frame.frameType() != QCanBusFrame::DataFrame &&
            frame.frameType() != QCanBusFrame::RemoteRequestFrame)
            continue;
        const QByteArray data = frame.payload().left(8);
        QByteArray record(kRecordSize, '\0');
        record[0] = 0x0F;
        // The time since construction is counted in 0.1 ms units, so 2.5 s gives 25000; the 32-bit
        // count wraps after about 4.97 days.
        qToLittleEndian(quint32(mClock.nsecsElapsed() / 100000), record.data() + 1); // 0.1 ms
        record[5] = char(channel);
        // In the flags byte, 0x80 marks an extended id, 0x40 a remote request, and the low bits
        // hold the data length. The id sits at byte 7, the data at byte 11 and the checksum at
        // byte 19.
        record[6] = char((frame.hasExtendedFrameFormat() ? 0x80 : 0) |
                         (frame.frameType() == QCanBusFrame::RemoteRequestFrame ? 0x40 : 0) | data.size());
        qToLittleEndian(quint32(frame.frameId()), record.data() + 7);
        record.replace(11, data.size(), data);
        record[19] = xorOf(record.left(19));
        queueRecord(record);
    }
}

void HeronFirmware::queueRecord(const QByteArray &record)
{
    mPendingRecords += record;
    // Records are sent at once when batching is off or when 64 records (1280 bytes) are waiting.
    // Otherwise, the timer started by the first waiting record caps its delay at flushMs.
    if (mTiming.flushMs <= 0 || mPendingRecords.size() >= kRecordsPerPacket * kRecordSize)
        flushRecords();
    else if (!mFlushTimer->isActive())
        mFlushTimer->start(mTiming.flushMs);
}

void HeronFirmware::flushRecords()
{
    mFlushTimer->stop();
    if (!mPendingRecords.isEmpty())
        send(FramesIn, mPendingRecords);
    mPendingRecords.clear();
}

void HeronFirmware::handleRecords(const QByteArray &records)
{
    // Only whole 20-byte records are handled; a trailing partial record is ignored, as are records
    // with a wrong marker or checksum.
    for (int offset = 0; offset + kRecordSize <= records.size(); offset += kRecordSize) {
        const QByteArray record = records.mid(offset, kRecordSize);
        if (quint8(record[0]) != 0x0F || xorOf(record.left(19)) != record[19])
            continue;
        // The low five bits give values up to 31; those of 8 or more, and channels without a
        // device, are skipped.
        const int channel = quint8(record[5]) & 0x1F;
        if (channel >= int(mChannels.size()) || !mChannels[channel].device)
            continue;
        const quint8 flags = quint8(record[6]);
        // The length nibble can claim up to 15, so it is capped at the 8-byte data field.
        const int length = qMin(flags & 0x0F, 8);
        QCanBusFrame frame(qFromLittleEndian<quint32>(record.constData() + 7), record.mid(11, length));
        frame.setExtendedFrameFormat(flags & 0x80);
        if (flags & 0x40)
            frame.setFrameType(QCanBusFrame::RemoteRequestFrame);
        write(channel, frame);
    }
}

// The bus connection is made in the background, while a started controller
// takes frames at once: until it is made they wait, in order.
void HeronFirmware::write(int channel, const QCanBusFrame &frame)
{
    // A frame is written directly only when the device is connected and nothing is waiting, so it
    // never overtakes earlier waiting frames. Once 4096 frames wait, new ones are dropped.
    Channel &state = mChannels[channel];
    if (state.device->state() == QCanBusDevice::ConnectedState && state.waiting.isEmpty())
        state.device->writeFrame(frame);
    else if (state.waiting.size() < kMaxWaitingFrames)
        state.waiting.append(frame);
}

void HeronFirmware::writeWaiting(int channel)
{
    Channel &state = mChannels[channel];
    for (const QCanBusFrame &frame : qAsConst(state.waiting))
        state.device->writeFrame(frame);
    state.waiting.clear();
}
