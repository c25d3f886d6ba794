/*
 * Joins a virtual CAN bus over TCP by sending and receiving text lines. The constructor turns the
 * interface into an address, a port and a channel. open creates the socket and starts connecting,
 * and onConnected subscribes with "connect:" and marks the device connected. Received bytes go
 * from onReadyRead through takeBytes, which splits them into length-capped lines and parses each
 * with parseFrame; the frames from one readyRead are queued together. writeFrame sends "channel:"
 * plus formatFrame's text, and close sends "disconnect:", waits briefly for pending writes, then
 * aborts the socket.
 */
#include "VirtualBusDevice.h"

#include <QDebug>
#include <QDeadlineTimer>
#include <QTcpSocket>
#include <QUrl>
#include <cstring>

namespace {

// Longer than any well-formed line (a 64-byte payload included).
constexpr int MaxLineLength = 256;
// Bytes taken from the socket at a time, and the most Qt buffers for it.
constexpr int ReadChunk = 4096;
// Once this many bytes are buffered, Qt stops reading from the system, so a fast sender backs up
// in TCP instead of in this process's memory.
constexpr qint64 ReadBufferSize = 1 << 16;
// Over-long lines logged per device; a hostile peer may send any number.
constexpr qint64 LoggedDrops = 10;
constexpr int MaxClassicPayload = 8;
constexpr int MaxFlexiblePayload = 64;
constexpr quint32 MaxStandardId = 0x7FF;
constexpr quint32 MaxExtendedId = 0x1FFFFFFF;
// Ten digits cannot overflow the quint64 accumulator, so "4294967296" is rejected by the
// MaxExtendedId check instead of wrapping around.
constexpr int MaxIdDigits = 10;
// How long a close waits for frames already written to reach the bus.
constexpr int CloseFlushMs = 500;

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Plain decimal only: an empty text, a sign or any non-digit fails. "2047" gives 2047.
bool readId(const char *text, int length, quint32 *id)
{
    if (length < 1 || length > MaxIdDigits)
        return false;
    quint64 value = 0;
    for (int i = 0; i < length; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        value = value * 10 + quint64(text[i] - '0');
    }
    if (value > MaxExtendedId)
        return false;
    *id = quint32(value);
    return true;
}

// The flags as a set of bits, one per letter of "XRFBEL"; -1 when a letter
// is unknown or repeated.
int readFlags(const char *text, int length)
{
    static const char letters[] = "XRFBEL";
    int flags = 0;
    for (int i = 0; i < length; ++i) {
        const char *at = std::strchr(letters, text[i]);
        // strchr also finds the string's terminating NUL, so without this test a NUL byte would be
        // taken as a seventh flag.
        if (!at || text[i] == '\0')
            return -1;
        // The bit is the letter's position, so "XF" gives 1 | 4 = 5, which is Extended | Flexible
        // below.
        const int bit = 1 << (at - letters);
        if (flags & bit)
            return -1;
        flags |= bit;
    }
    return flags;
}

// Each value must be 1 << (position of its letter in "XRFBEL") for readFlags' result to match.
enum Flag
{
    Extended = 1,
    Remote = 2,
    Flexible = 4,
    BitrateSwitch = 8,
    ErrorState = 16,
    LocalEcho = 32
};

bool readPayload(const char *text, int length, int maxBytes, QByteArray *payload)
{
    // Two hex characters per byte: "0a1B" gives 0x0A 0x1B, while an odd length or more than
    // maxBytes pairs fails before anything is resized.
    if (length % 2 != 0 || length / 2 > maxBytes)
        return false;
    payload->resize(length / 2);
    for (int i = 0; i < length; i += 2) {
        const int high = hexValue(text[i]);
        const int low = hexValue(text[i + 1]);
        if (high < 0 || low < 0)
            return false;
        (*payload)[i / 2] = char(high << 4 | low);
    }
    return true;
}

} // namespace

VirtualBusDevice::VirtualBusDevice(const QString &interface, QObject *parent) : QCanBusDevice(parent)
{
    const QUrl url(interface);
    const QByteArray channel = (url.scheme().isEmpty() ? interface : url.path().mid(1)).toLatin1();
    const QString host = url.scheme().isEmpty() ? QString() : url.host();
    if ((!url.scheme().isEmpty() && url.scheme() != QLatin1String("tcp")) || !isChannel(channel)) {
        setError(QStringLiteral("Invalid interface '%1'.").arg(interface), ConnectionError);
        return;
    }
    // Any host text other than "localhost" is parsed as an address literal.
    mAddress = host.isEmpty() || host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0
                   ? QHostAddress(QHostAddress::LocalHost)
                   : QHostAddress(host);
    mPort = quint16(url.port(DefaultPort));
    mChannel = channel;
}

// The socket goes first, without reporting to a device half torn down.
VirtualBusDevice::~VirtualBusDevice()
{
    if (mSocket) {
        mSocket->disconnect(this);
        delete mSocket;
    }
}

bool VirtualBusDevice::isChannel(const QByteArray &name)
{
    // "can" followed by one to three digits, so "can0" to "can999".
    if (!name.startsWith("can") || name.size() < 4 || name.size() > 6)
        return false;
    for (int i = 3; i < name.size(); ++i) {
        if (name.at(i) < '0' || name.at(i) > '9')
            return false;
    }
    return true;
}

bool VirtualBusDevice::parseFrame(const QByteArray &text, QCanBusFrame *frame)
{
    // Exactly two '#' are required: "291##0102" has ID 291, no flags and payload 01 02.
    const int first = text.indexOf('#');
    const int second = first < 0 ? -1 : text.indexOf('#', first + 1);
    if (second < 0 || text.indexOf('#', second + 1) >= 0)
        return false;
    quint32 id = 0;
    const int flags = readFlags(text.constData() + first + 1, second - first - 1);
    if (flags < 0 || !readId(text.constData(), first, &id))
        return false;
    // Without X, an ID above 0x7FF fails, even though it fits an extended ID.
    if (!(flags & Extended) && id > MaxStandardId)
        return false;
    QByteArray payload;
    const int maxBytes = (flags & Flexible) ? MaxFlexiblePayload : MaxClassicPayload;
    if (!readPayload(text.constData() + second + 1, text.size() - second - 1, maxBytes, &payload))
        return false;
    *frame = QCanBusFrame((flags & Remote) ? QCanBusFrame::RemoteRequestFrame : QCanBusFrame::DataFrame);
    frame->setExtendedFrameFormat(flags & Extended);
    frame->setFrameId(id);
    frame->setFlexibleDataRateFormat(flags & Flexible);
    frame->setBitrateSwitch(flags & BitrateSwitch);
    frame->setErrorStateIndicator(flags & ErrorState);
    frame->setLocalEcho(flags & LocalEcho);
    frame->setPayload(payload);
    return true;
}

// The ID is decimal, letters follow "XRFBE" order and the payload is lowercase hex: extended ID
// 0x123 carrying 01 02 gives "291#X#0102". L is never written.
QByteArray VirtualBusDevice::formatFrame(const QCanBusFrame &frame)
{
    QByteArray flags;
    if (frame.hasExtendedFrameFormat())
        flags += 'X';
    if (frame.frameType() == QCanBusFrame::RemoteRequestFrame)
        flags += 'R';
    if (frame.hasFlexibleDataRateFormat())
        flags += 'F';
    if (frame.hasBitrateSwitch())
        flags += 'B';
    if (frame.hasErrorStateIndicator())
        flags += 'E';
    return QByteArray::number(frame.frameId()) + '#' + flags + '#' + frame.payload().toHex();
}

bool VirtualBusDevice::open()
{
    // An empty channel means the constructor rejected the interface.
    if (mChannel.isEmpty())
        return false;
    // Disconnecting first keeps the old socket's signals from reaching this device while it is
    // deleted.
    if (mSocket) {
        mSocket->disconnect(this);
        delete mSocket;
    }
    mSocket = new QTcpSocket(this);
    mSocket->setReadBufferSize(ReadBufferSize);
    mLine.clear();
    mSkipping = false;
    connect(mSocket, &QTcpSocket::connected, this, &VirtualBusDevice::onConnected);
    connect(mSocket, &QTcpSocket::readyRead, this, &VirtualBusDevice::onReadyRead);
    connect(mSocket, &QTcpSocket::disconnected, this, &VirtualBusDevice::onLost);
    connect(mSocket, &QTcpSocket::errorOccurred, this, [this] {
        setError(mSocket->errorString(), ConnectionError);
        onLost();
    });
    mSocket->connectToHost(mAddress, mPort);
    // The device is not connected yet; it becomes so in onConnected, or unconnected through
    // onLost.
    return true;
}

void VirtualBusDevice::close()
{
    if (mSocket) {
        mSocket->disconnect(this);
        if (mSocket->state() == QAbstractSocket::ConnectedState) {
            mSocket->write("disconnect:" + mChannel + '\n');
            // Frames accepted before the close still go out, unless the bus
            // has stopped reading them.
            const QDeadlineTimer deadline(CloseFlushMs);
            while (mSocket->bytesToWrite() > 0 && !deadline.hasExpired() &&
                   mSocket->waitForBytesWritten(int(deadline.remainingTime()))) {
            }
        }
        mSocket->abort();
        mSocket->deleteLater();
        // With the pointer cleared, writeFrame fails until open runs again.
        mSocket = nullptr;
    }
    setState(UnconnectedState);
}

bool VirtualBusDevice::writeFrame(const QCanBusFrame &frame)
{
    if (state() != ConnectedState || !mSocket) {
        setError(QStringLiteral("Cannot write frame as the device is not connected."), WriteError);
        return false;
    }
    if (!frame.isValid() || frame.frameType() == QCanBusFrame::ErrorFrame) {
        setError(QStringLiteral("Cannot write an invalid or error frame."), WriteError);
        return false;
    }
    // framesWritten reports the frame as handed to the socket, not as delivered to the bus.
    mSocket->write(mChannel + ':' + formatFrame(frame) + '\n');
    emit framesWritten(1);
    return true;
}

QString VirtualBusDevice::interpretErrorFrame(const QCanBusFrame &)
{
    // parseFrame only ever builds data and remote frames, so there are no received error frames to
    // explain.
    return QString();
}

void VirtualBusDevice::onConnected()
{
    // A frame line goes out when written, not gathered with later ones.
    mSocket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    // Written before the state changes, so the subscription goes out ahead of any frame that
    // writeFrame accepts afterwards.
    mSocket->write("connect:" + mChannel + '\n');
    setState(ConnectedState);
}

void VirtualBusDevice::onReadyRead()
{
    QVector<QCanBusFrame> frames;
    char chunk[ReadChunk];
    // Reads until the socket is empty, so that each readyRead queues at most one batch of frames.
    while (mSocket) {
        const qint64 size = mSocket->read(chunk, sizeof(chunk));
        if (size <= 0)
            break;
        takeBytes(chunk, size, &frames);
    }
    if (!frames.isEmpty())
        enqueueReceivedFrames(frames);
}

// A line can span chunks: "291##01" is stored in mLine, then "02\n" completes it and it is parsed.
void VirtualBusDevice::takeBytes(const char *bytes, qint64 size, QVector<QCanBusFrame> *frames)
{
    qint64 at = 0;
    while (at < size) {
        const auto *end = static_cast<const char *>(std::memchr(bytes + at, '\n', size_t(size - at)));
        const qint64 piece = (end ? end - bytes : size) - at;
        // Up to 256 bytes before the newline are kept, and 257 start skipping. While skipping,
        // bytes are discarded until the next newline, which resets this state.
        if (!mSkipping && mLine.size() + piece > MaxLineLength) {
            dropOverlongLine();
            mLine.clear();
            mSkipping = true;
        }
        if (!mSkipping)
            mLine.append(bytes + at, int(piece));
        if (!end)
            return;
        QCanBusFrame frame;
        // What cannot be parsed is dropped: the bus's other traffic goes on.
        if (!mSkipping && parseFrame(mLine.trimmed(), &frame))
            frames->append(frame);
        mLine.clear();
        mSkipping = false;
        at = end - bytes + 1;
    }
}

void VirtualBusDevice::dropOverlongLine()
{
    // The count keeps growing for droppedLines; only the first ten drops are logged, and the tenth
    // says so.
    ++mDroppedLines;
    if (mDroppedLines > LoggedDrops)
        return;
    qWarning().noquote() << QStringLiteral(
                                "VirtualBusDevice: dropped a line longer than %1 bytes from %2:%3%4")
                                .arg(MaxLineLength)
                                .arg(mAddress.toString())
                                .arg(mPort)
                                .arg(mDroppedLines == LoggedDrops
                                         ? QStringLiteral(" (further over-long lines are not logged)")
                                         : QString());
}

void VirtualBusDevice::onLost()
{
    // An error followed by a disconnect calls this twice; the test keeps the second call from
    // setting the state again.
    if (state() != UnconnectedState)
        setState(UnconnectedState);
}
