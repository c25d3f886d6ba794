/*
 * Runs the firmware upgrade as a state machine stepped by mTimer. startUpgrading opens the port
 * and prepares the image. Each tick of OnTimerTimeout sends the current state's request once and
 * counts ticks toward a time-out. OnReadyRead cuts answers out of the byte stream and passes them
 * to handleAnswer, which advances through moveTo and changeState or ends the run through fail.
 * mState, mTicks and mPackage are shared by the timer and the reading path, and each end goes
 * through changeState, which stops the timer and emits upgradeResult with mResult.
 */
#include "serial/UartService.h"

#include "Checksum.h"
#include "logging/Log.h"

#include <QMetaEnum>
#include <QTime>

namespace {

constexpr char Header[] = {char(0xAA), char(0x55)};
constexpr char Protocol = 0x50;
// Bytes around a frame's data: two header bytes, address, protocol, length, two CRC bytes, CR and
// LF.
constexpr int FrameOverhead = 9;
constexpr int BootVersionSize = 5;
constexpr int InitialBaud = 9600;
constexpr int UpgradeBaud = 115200;
constexpr char Positive = 1;

// The request of each state: function code and argument (the package
// requests take the package number).
struct Request
{
    quint16 function;
    quint16 argument;
};

// For the package states, sendRequest replaces this argument with mPackage; the version check
// repeats the upgrade request's function, and USUS_SEND_CRC takes the default.
Request requestOf(UartService::UpgradeState state)
{
    switch (state) {
    case UartService::USUS_REQUEST_UPGRADE:
    case UartService::USUS_CHECK_BOOT_VERSION:
        return {1, 0};
    case UartService::USUS_PREPARE_UPGRADE:
        return {2, 0};
    case UartService::USUS_SEND_START_FRAME:
        return {3, 0};
    case UartService::USUS_SEND_FILE_DATA:
        return {4, 0};
    case UartService::USUS_SEND_END_FRAME:
        return {5, 0};
    default:
        return {6, 2};
    }
}

// Low byte first, as every 16-bit field of a frame is carried; 0x1234 gives 0x34 0x12.
QByteArray littleEndian16(quint16 value)
{
    QByteArray bytes(2, '\0');
    bytes[0] = char(value & 0xFF);
    bytes[1] = char(value >> 8);
    return bytes;
}

QString now()
{
    return QTime::currentTime().toString(QStringLiteral("hh:mm:ss:zzz"));
}

} // namespace

UartService::UartService(QObject *parent) : QObject(parent), mTimer(this)
{
    mTimer.setInterval(StepMs);
    connect(&mTimer, &QTimer::timeout, this, &UartService::OnTimerTimeout);
}

// The length byte holds data.size() modulo 256; a package frame carries 2 + 2 + 248 = 252 data
// bytes, which fits. The CRC starts at offset 3 and covers the protocol byte, the length and the
// data.
QByteArray UartService::frame(quint8 address, const QByteArray &data)
{
    QByteArray bytes(Header, 2);
    bytes.append(char(address));
    bytes.append(Protocol);
    bytes.append(char(data.size()));
    bytes += data;
    bytes += littleEndian16(Checksum::xmodem(bytes.constData() + 3, data.size() + 2));
    bytes += "\r\n";
    return bytes;
}

// For 17 bytes this gives 16 pairs joined by spaces, a line break, then the 17th pair.
QString UartService::traceText(const QByteArray &bytes)
{
    QString text;
    for (int i = 0; i < bytes.size(); ++i) {
        if (i > 0)
            text += i % 16 == 0 ? QLatin1Char('\n') : QLatin1Char(' ');
        text += QStringLiteral("%1").arg(quint8(bytes.at(i)), 2, 16, QLatin1Char('0')).toUpper();
    }
    return text;
}

// Any earlier port is closed first, so the service holds at most one port. Returns 0 or -1; on
// failure the error text is copied to mPortError before the port object that holds it is deleted.
int UartService::init(const QString &portName)
{
    closePort();
    mPort = new QSerialPort(portName, this);
    mPort->setBaudRate(InitialBaud);
    mPort->setDataBits(QSerialPort::Data8);
    mPort->setParity(QSerialPort::NoParity);
    mPort->setStopBits(QSerialPort::OneStop);
    mPort->setFlowControl(QSerialPort::NoFlowControl);
    if (!mPort->open(QIODevice::ReadWrite)) {
        mPortError = mPort->errorString();
        delete mPort;
        mPort = nullptr;
        LOG_ERROR().noquote() << "UartService::init: failed to open serial port:" << portName;
        return -1;
    }
    mPortName = portName;
    connect(mPort, &QSerialPort::readyRead, this, &UartService::OnReadyRead);
    connect(mPort, &QSerialPort::errorOccurred, this, &UartService::onPortError);
    return 0;
}

// Disconnecting first keeps the closing port's readyRead and errorOccurred from reaching this
// service; clear drops unsent and unread bytes.
void UartService::closePort()
{
    if (!mPort)
        return;
    mPort->disconnect(this);
    mPort->clear();
    mPort->close();
    delete mPort;
    mPort = nullptr;
}

void UartService::startUpgrading(QString comPort, QByteArray binData)
{
    if (binData.isEmpty()) {
        emit newState(tr("upgrade file is empty."));
        emit upgradeResult(false);
        return;
    }
    // A port that cannot be opened ends the upgrade like any other failure,
    // so the page does not wait for a result that never comes.
    if (init(comPort) != 0) {
        emit newState(tr("failed to open com port: %1; error: %2.").arg(comPort, mPortError));
        emit upgradeResult(false);
        return;
    }
    mImage = binData;
    // The image is padded with 0xFF to a multiple of 8 bytes: 1001 bytes get 7 more, giving 1008.
    if (mImage.size() % 8)
        mImage.append(8 - mImage.size() % 8, char(0xFF));
    // The length goes in as 16 bits, as the boot loader computes it.
    mImageCrc = Checksum::xmodem(mImage.constData(), mImage.size() & 0xFFFF);
    // 1008 bytes make 4 full packages and one of 16 bytes, so mPackageCount is 5; a size that
    // divides evenly adds no partial package.
    mPackageCount = mImage.size() / PackageSize + (mImage.size() % PackageSize ? 1 : 0);
    mLastPackageSize = mImage.size() % PackageSize;
    mPackage = 1;
    mBootVersion = mImage.left(BootVersionSize);
    // Starting in USUS_IDLE lets the first tick clear the buffer and move to USUS_REQUEST_UPGRADE.
    mState = USUS_IDLE;
    mTicks = 0;
    mResult = false;
    mRestarts = 0;
    mBuffer.clear();
    mTimer.start();
    emit upgradeProgress(0);
}

// Ends a run without emitting upgradeResult and closes the port; the ends that go through
// changeState leave the port open.
void UartService::stopUpgrading()
{
    mState = USUS_IDLE;
    mTicks = 0;
    mResult = false;
    mTimer.stop();
    closePort();
}

QByteArray UartService::package(int number) const
{
    return mImage.mid((number - 1) * PackageSize, PackageSize);
}

void UartService::OnTimerTimeout()
{
    switch (mState) {
    case USUS_IDLE:
        mBuffer.clear();
        changeState(true);
        break;
    case USUS_REQUEST_UPGRADE:
        // The upgrade request goes out at 9600 baud, and its answer is not examined: the state
        // waits BaudSwitchTicks ticks (1 s at 5 ms), then switches to 115200 and moves on.
        if (mTicks == 1) {
            sendRequest();
        } else if (mTicks > BaudSwitchTicks) {
            if (changeSerialPortBaud(UpgradeBaud) == 0) {
                changeState(true);
            } else {
                fail();
                return;
            }
            mBuffer.clear();
        }
        break;
    default:
        // A state's request is sent once, on the tick that finds mTicks at 1. A state entered from
        // a tick sends on the next tick; a state entered from an answer sends on the tick after
        // that.
        if (mTicks == 1)
            sendRequest();
        break;
    }
    // A tick that ended the run has stopped the timer; counting on would time out a run that is
    // already over.
    if (!mTimer.isActive())
        return;
    // 4000 ticks, 20 s at the 5 ms step, counted from entering the state.
    if (++mTicks > TimeoutTicks)
        timeOut();
}

// In the version check a time-out starts the sequence over, five times;
// any other time-out ends the upgrade.
void UartService::timeOut()
{
    // A restart only goes back to USUS_IDLE, so the next tick begins again with the upgrade
    // request; only startUpgrading resets mRestarts.
    if (mState == USUS_CHECK_BOOT_VERSION && mRestarts < MaxRestarts) {
        ++mRestarts;
        mState = USUS_IDLE;
        mTicks = 0;
        mResult = false;
        return;
    }
    fail();
    emit newState(tr("upgrade process stop."));
    LOG_INFO() << "UartService::OnTimerTimeout: upgrade process stop.";
}

void UartService::sendRequest()
{
    const Request request = requestOf(mState);
    switch (mState) {
    case USUS_SEND_START_FRAME:
    case USUS_SEND_FILE_DATA:
    case USUS_SEND_END_FRAME:
        send(request.function, quint16(mPackage), package(mPackage));
        break;
    case USUS_SEND_CRC:
        send(request.function, request.argument, littleEndian16(mImageCrc));
        break;
    default:
        send(request.function, request.argument, QByteArray());
        break;
    }
}

void UartService::send(quint16 function, quint16 argument, const QByteArray &payload)
{
    if (!mPort)
        return;
    // A request's data: function and argument, each low byte first, then the payload.
    const QByteArray bytes = frame(mAddress, littleEndian16(function) + littleEndian16(argument) + payload);
    mPort->write(bytes);
    emit newData(tr("%1 Send: %2").arg(now(), traceText(bytes)));
}

void UartService::OnReadyRead()
{
    if (!mPort)
        return;
    const QByteArray bytes = mPort->readAll();
    emit newData(tr("%1 Recv: %2").arg(now(), traceText(bytes)));
    mBuffer += bytes;
    // Nine bytes is the smallest frame, one with no data. Several frames arriving in one read are
    // handled in order.
    while (mBuffer.size() > 8) {
        // The buffer must start at a header; otherwise all buffered bytes are dropped and no
        // search for the next header is made.
        if (!mBuffer.startsWith(QByteArray(Header, 2))) {
            mBuffer.clear();
            LOG_WARN() << "UartService::OnReadyRead: frame header mismatch.";
            return;
        }
        const int length = quint8(mBuffer.at(4));
        if (mBuffer.size() < length + FrameOverhead)
            return;
        const quint16 calculated = Checksum::xmodem(mBuffer.constData() + 3, length + 2);
        // For length 3 the frame is 12 bytes, with the CRC at offsets 8 and 9 and CR and LF at 10
        // and 11.
        const quint16 received =
            quint16(quint8(mBuffer.at(5 + length)) | quint8(mBuffer.at(6 + length)) << 8);
        if (calculated != received) {
            LOG_WARN().noquote() << "UartService::OnReadyRead: check crc error: " + traceText(mBuffer) +
                                        " calc: " + QString::number(calculated) +
                                        " recv: " + QString::number(received);
            mBuffer.clear();
            return;
        }
        // A frame with a correct CRC but the wrong trailer, address or protocol byte is removed
        // without being handled.
        const bool wellFormed = mBuffer.at(7 + length) == '\r' && mBuffer.at(8 + length) == '\n' &&
                                quint8(mBuffer.at(2)) == mAddress && mBuffer.at(3) == Protocol;
        const QByteArray data = mBuffer.mid(5, length);
        mBuffer.remove(0, length + FrameOverhead);
        if (wellFormed)
            handleAnswer(data);
    }
}

void UartService::handleAnswer(const QByteArray &data)
{
    switch (mState) {
    case USUS_CHECK_BOOT_VERSION:
        // An answer shorter than five bytes is ignored, so the state waits for another answer or
        // its time-out. Otherwise the bytes from offset 2 must equal the image's first five bytes,
        // or the run fails.
        if (data.size() < BootVersionSize)
            return;
        if (data.mid(2, BootVersionSize) == mBootVersion)
            changeState(true);
        else
            fail();
        return;
    case USUS_PREPARE_UPGRADE:
    case USUS_SEND_START_FRAME:
    case USUS_SEND_FILE_DATA:
    case USUS_SEND_END_FRAME:
    case USUS_SEND_CRC:
        break;
    default:
        return;
    }
    if (data.isEmpty())
        return;
    // The first data byte must be 1; any other value ends the run.
    if (data.at(0) != Positive) {
        fail();
        return;
    }
    switch (mState) {
    case USUS_SEND_START_FRAME:
    case USUS_SEND_FILE_DATA:
        packageAccepted();
        break;
    // changeState cannot step past USUS_SEND_CRC, so it ends the run with mResult true; progress
    // 100 is emitted after upgradeResult.
    case USUS_SEND_CRC:
        mResult = true;
        changeState(true);
        emit upgradeProgress(100);
        break;
    default:
        changeState(true);
        break;
    }
}

// One or two packages skip the data frames: every package goes out once.
void UartService::packageAccepted()
{
    // With 5 packages, package 1 (the start frame) gives 20% and moves to data frames. Packages 2
    // and 3 give 40% and 60% and stay there. Package 4 gives 80% and moves to the end frame, which
    // sends package 5.
    emit upgradeProgress(mPackage * 100 / mPackageCount);
    ++mPackage;
    if (mPackage > mPackageCount) {
        moveTo(USUS_SEND_CRC);
    } else if (mPackage >= mPackageCount) {
        moveTo(USUS_SEND_END_FRAME);
    } else if (mState == USUS_SEND_START_FRAME) {
        changeState(true);
    } else {
        // The state stays in USUS_SEND_FILE_DATA; resetting mTicks makes the timer send the next
        // package and restarts the time-out.
        mTicks = 0;
    }
}

void UartService::changeState(bool next)
{
    // Only a forward step from a state before USUS_SEND_CRC continues; a step from USUS_SEND_CRC,
    // or any fail, ends the run with mResult.
    if (next && mState < USUS_SEND_CRC) {
        moveTo(UpgradeState(mState + 1));
        return;
    }
    const int stopped = mState;
    mState = USUS_IDLE;
    mTicks = 0;
    mTimer.stop();
    emit newState(tr("stop upgrading at state: ") + QString::number(stopped));
    LOG_INFO() << "UartService::changeState: stop upgrading at state:" << stopped;
    emit upgradeResult(mResult);
}

void UartService::moveTo(UpgradeState state)
{
    mTicks = 0;
    mState = state;
    emit newState(tr("move to next state: ") + QString::number(int(mState)));
    LOG_INFO() << "UartService::changeState: move to next state:" << int(mState);
}

void UartService::fail()
{
    // mResult is cleared so the end reports failure, and passing false forces the ending branch of
    // changeState.
    mResult = false;
    changeState(false);
}

int UartService::changeSerialPortBaud(int baud)
{
    if (!mPort)
        return -1;
    mPort->setBaudRate(baud);
    emit newState(tr("changed baud to %1.").arg(baud));
    LOG_INFO() << "UartService::changeSerialPortBaud: changed baud to"
               << QMetaEnum::fromType<QSerialPort::BaudRate>().valueToKey(baud);
    return 0;
}

// A port that goes away ends a running upgrade at once rather than after
// the state's time-out. The port is reporting, so it is freed later; what it
// still holds to send is dropped, so that closing does not wait for it.
void UartService::onPortError(QSerialPort::SerialPortError error)
{
    // Other errors leave the port and the run alone.
    const bool lost = error == QSerialPort::ResourceError || error == QSerialPort::ReadError ||
                      error == QSerialPort::WriteError;
    if (!lost || !mPort)
        return;
    const QString text = mPort->errorString();
    LOG_ERROR().noquote() << "UartService::onPortError: serial port lost:" << mPortName << text;
    mPort->disconnect(this);
    mPort->clear();
    mPort->close();
    mPort->deleteLater();
    mPort = nullptr;
    // Without a running upgrade the port is freed silently.
    if (!mTimer.isActive())
        return;
    // What the system reports for a port that went away (often "Inappropriate
    // ioctl for device") says nothing to the user; the log keeps it.
    emit newState(tr("serial port lost: %1: the port was closed or unplugged.").arg(mPortName));
    fail();
}
