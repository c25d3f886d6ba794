#include "can/CanService.h"

#include "can/CanDevice.h"
#include "can/ImageUpgrade.h"
#include "can/RecordUpgrade.h"
#include "can/SignalValues.h"
#include "can/VciFunctions.h"
#include "logging/Log.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QTime>
#include <QtEndian>
#include <algorithm>
#include <iterator>
#include <limits>

// One request of the catalogue: the function byte of its identifier
// (0x18 F SS 80, answered on 0x18 F 80 SS) and the answer it waits for.
enum class CanService::Request
{
    RelayControl,
    ReadParameter,
    WriteParameter,
    ClearHistoryEnergy,
    WriteDeviceTime,
    ReadDeviceTime,
    ReadFirmwareVersion,
    ReadBatteryCode,
    ReadModelCode,
    WriteBatteryCode,
    WriteModelCode,
    ReadEventCount,
    StartEventTransfer,
    StopEventTransfer,
    ClearEvents,
};

struct CanService::RequestRow
{
    Request request;
    quint8 function;
    bool awaitsAnswer;
    int answerFirst; // EchoFirstByte: the request's own first data byte
    quint8 answerSecond;
    bool debugTrace; // the send trace goes to the log at debug level
};

// Answers of one range of identifier upper halves and who handles them.
struct CanService::FrameHandler
{
    quint16 first;
    quint16 last;
    bool debugTrace; // the received frame goes to the log at debug level
    // False when the frame is too short or its content impossible: an
    // answer like that ends the request it matches as incomplete.
    bool (CanService::*handle)(quint32 id, uchar slave, const QByteArray &data);
};

namespace {

constexpr int EchoFirstByte = -1;
constexpr quint32 RequestPriority = 0x18000000;
constexpr quint8 HostAddress = 0x80;
constexpr quint8 Accepted = 0x01;
constexpr quint8 ParameterClearEnergy = 0xD2;
constexpr quint32 DeviceIdRequest = 0x00000000;
constexpr quint32 DeviceIdAnswer = 0x18008000;
constexpr quint32 BootVersionRequest = 0x01A50080;
constexpr int BootVersionSize = 5;
constexpr int BootVersionTimeoutMs = 2000;
constexpr int CodeFrames = 6;
constexpr int CodePartSize = 6;

quint32 requestId(quint8 function, uchar slave)
{
    return RequestPriority | quint32(function) << 16 | quint32(slave) << 8 | HostAddress;
}

quint32 answerId(quint8 function, uchar slave)
{
    return RequestPriority | quint32(function) << 16 | quint32(HostAddress) << 8 | slave;
}

QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray data;
    data.reserve(int(values.size()));
    for (int v : values)
        data.append(char(v));
    return data;
}

QByteArray bigEndian32(quint32 value)
{
    QByteArray data(4, '\0');
    qToBigEndian(value, data.data());
    return data;
}

QString hexId(quint32 id)
{
    return QStringLiteral("%1").arg(id, 8, 16, QLatin1Char('0'));
}

QString traceTime()
{
    return QTime::currentTime().toString(QStringLiteral("hh:mm:ss:zzz"));
}

} // namespace

CanService *CanService::instance()
{
    static CanService *const service = new CanService;
    return service;
}

CanService::CanService() : CanService(nullptr, SignalValues::instance(), nullptr) {}

CanService::CanService(const VciFunctions &functions, SignalValues *signalValues, QObject *parent)
    : CanService(&functions, signalValues, parent)
{
}

// The order matters: the catalogue is loaded first, and every frame must
// reach the signal catalogue before the service.
CanService::CanService(const VciFunctions *functions, SignalValues *signalValues, QObject *parent)
    : QObject(parent), mSlaves(SlaveCount), mThread(new QThread(this)), mSignalValues(signalValues),
      mRecordUpgrade(new RecordUpgrade([this](quint32 id, const QByteArray &data) { send(id, data); }, this)),
      mImageUpgrade(new ImageUpgrade(
          [this](quint32 id, const QList<QByteArray> &frames) { sendFrames(id, frames); }, this))
{
    mThread->start(QThread::InheritPriority);
    mDevice = functions ? new CanDevice(*functions) : new CanDevice;
    mDevice->moveToThread(mThread);
    connectDevice();
    connectUpgrades();

    // The send timer runs only while a command queue has work: idle ticks
    // every 5 ms would cost the GUI thread wake-ups for nothing.
    mSendTimer.setInterval(SendIntervalMs);
    connect(&mSendTimer, &QTimer::timeout, this, &CanService::OnSendTimerTimeOut);
    mClockTimer.setInterval(ClockIntervalMs);
    connect(&mClockTimer, &QTimer::timeout, this, &CanService::OnUpdateRTCDevs);
}

// Frames arrive a poll at a time in one queued delivery, which hands them
// to the signal catalogue first and then to the service; the device's
// per-frame newData stays free for other receivers.
void CanService::connectDevice()
{
    connect(mSignalValues, &SignalValues::deviceReconnect, this, &CanService::OnDeviceReconnect);
    connect(mDevice, &CanDevice::newFrames, this, &CanService::OnNewCanFrames);
}

CanService::~CanService()
{
    if (mDevice)
        mDevice->deleteLater();
    mThread->quit();
    mThread->wait();
    mThread->deleteLater();
}

int CanService::initService(int canTypeId, int canId, bool isExtern, int canChannel, int baud)
{
    int result = -1;
    if (mShutDown)
        return -1;
    QMetaObject::invokeMethod(mDevice, "open", Qt::BlockingQueuedConnection, Q_RETURN_ARG(int, result),
                              Q_ARG(int, canTypeId), Q_ARG(int, canId), Q_ARG(bool, isExtern),
                              Q_ARG(int, canChannel), Q_ARG(int, baud));
    if (result < 0) {
        LOG_WARN() << "CanService::initService: failed to open can device.";
        return -1;
    }
    mOpened = true;
    return 0;
}

void CanService::closeService()
{
    if (mShutDown)
        return;
    QMetaObject::invokeMethod(mDevice, "close", Qt::BlockingQueuedConnection);
    mOpened = false;
    mSignalValues->OnCanDeviceClose();
}

void CanService::shutDown()
{
    if (mShutDown)
        return;
    mShutDown = true;
    for (QEventLoop *loop : qAsConst(mWaitLoops))
        loop->quit();
    mWaiters.clear();
    mIncompleteAnswers.clear();
    mRefusedAnswers.clear();
    mCommands.clear();
    mSendTimer.stop();
    mClockSync.clear();
    mClockTimer.stop();
    mRecordUpgrade->stop();
    // Frames handed to the device before this point still go out; then the
    // adapter is closed for good and the device goes with its thread.
    QMetaObject::invokeMethod(mDevice, "shutDown", Qt::BlockingQueuedConnection);
    mDevice->deleteLater();
    mDevice = nullptr;
    mThread->quit();
    mThread->wait();
    mOpened = false;
}

const CanService::RequestRow &CanService::requestRow(Request request)
{
    static const RequestRow rows[] = {
        {Request::RelayControl, 0x10, false, 0, ResponseWaiter::NotChecked, false},
        {Request::ReadParameter, 0xF1, true, EchoFirstByte, ResponseWaiter::NotChecked, true},
        {Request::WriteParameter, 0xF0, true, EchoFirstByte, Accepted, true},
        {Request::ClearHistoryEnergy, 0xF0, true, EchoFirstByte, Accepted, true},
        {Request::WriteDeviceTime, 0x83, true, Accepted, ResponseWaiter::NotChecked, false},
        {Request::ReadDeviceTime, 0xE0, true, ResponseWaiter::AnyData, ResponseWaiter::NotChecked, false},
        {Request::ReadFirmwareVersion, 0xE1, true, 0x03, ResponseWaiter::NotChecked, false},
        {Request::ReadBatteryCode, 0xE4, true, 0x06, ResponseWaiter::NotChecked, false},
        {Request::ReadModelCode, 0xE5, true, 0x06, ResponseWaiter::NotChecked, false},
        {Request::WriteBatteryCode, 0xA0, true, Accepted, ResponseWaiter::NotChecked, false},
        {Request::WriteModelCode, 0xA1, true, Accepted, ResponseWaiter::NotChecked, false},
        {Request::ReadEventCount, 0x44, true, ResponseWaiter::AnyData, ResponseWaiter::NotChecked, false},
        {Request::StartEventTransfer, 0x45, false, 0, ResponseWaiter::NotChecked, false},
        {Request::StopEventTransfer, 0x45, true, 0xFF, ResponseWaiter::NotChecked, false},
        {Request::ClearEvents, 0x46, true, Accepted, ResponseWaiter::NotChecked, false},
    };
    return *std::find_if(std::begin(rows), std::end(rows),
                         [request](const RequestRow &row) { return row.request == request; });
}

// Sends one request of the catalogue and, if it has an answer, waits for it.
int CanService::request(Request request, uchar slave, const QByteArray &data)
{
    if (mShutDown)
        return NoAnswer;
    const quint64 ticket = startRequest(request, slave, data);
    return ticket == 0 ? Success : waitForAnswers({ticket}).first();
}

// Sends the request; the ticket of its waiter, 0 when no answer is awaited.
quint64 CanService::startRequest(Request request, uchar slave, const QByteArray &data)
{
    const RequestRow &row = requestRow(request);
    const quint32 id = requestId(row.function, slave);
    send(id, data);
    if (row.debugTrace) {
        LOG_DEBUG().noquote() << sendTrace(id, data);
    }
    if (!row.awaitsAnswer)
        return 0;
    const int first =
        row.answerFirst == EchoFirstByte ? quint8(data.isEmpty() ? 0 : data.at(0)) : row.answerFirst;
    return addWaiter(answerId(row.function, slave), quint8(first), row.answerSecond);
}

void CanService::send(quint32 id, const QByteArray &data)
{
    if (mShutDown)
        return;
    QMetaObject::invokeMethod(mDevice, "writeData", Qt::AutoConnection, Q_ARG(ulong, id),
                              Q_ARG(QByteArray, data));
}

void CanService::sendFrames(quint32 id, const QList<QByteArray> &frames)
{
    if (mShutDown)
        return;
    QMetaObject::invokeMethod(mDevice, "writeFrames", Qt::AutoConnection, Q_ARG(ulong, id),
                              Q_ARG(QList<QByteArray>, frames));
}

quint64 CanService::addWaiter(quint32 answerId, quint8 firstByte, quint8 secondByte)
{
    const quint64 ticket = ++mNextTicket;
    mWaiters.append(ResponseWaiter{answerId, firstByte, secondByte, ticket});
    return ticket;
}

int CanService::sendAndWait(quint32 answerId, quint8 firstByte, quint8 secondByte)
{
    if (mShutDown)
        return NoAnswer;
    return waitForAnswers({addWaiter(answerId, firstByte, secondByte)}).first();
}

// Waits in slices of 50 ms, at most 20 of them (about 1 s), until the
// waiter of every ticket has been released. Timers, clicks and received
// frames are handled meanwhile, other requests among them. A slice ends
// early when an answer releases one of the waiters; the others wait out the
// rest of it, so the limit stays the same. A request nested inside this
// wait still finishes first. Shutting down ends every wait unanswered.
QVector<int> CanService::waitForAnswers(const QVector<quint64> &tickets)
{
    QVector<quint64> open = tickets;
    const auto released = [this](quint64 ticket) { return !waiting(ticket); };
    for (int round = 0; round < WaitRounds && !open.isEmpty() && !mShutDown; ++round) {
        QElapsedTimer slice;
        slice.start();
        while (!open.isEmpty() && slice.elapsed() < WaitSliceMs && !mShutDown) {
            QEventLoop loop;
            QTimer::singleShot(WaitSliceMs - int(slice.elapsed()), &loop, &QEventLoop::quit);
            for (quint64 ticket : qAsConst(open))
                mWaitLoops.insert(ticket, &loop);
            loop.exec();
            for (quint64 ticket : qAsConst(open))
                mWaitLoops.remove(ticket);
            open.erase(std::remove_if(open.begin(), open.end(), released), open.end());
        }
    }
    QVector<int> results;
    for (quint64 ticket : tickets) {
        if (mShutDown || open.contains(ticket))
            results << NoAnswer;
        else if (mRefusedAnswers.remove(ticket))
            results << Refused;
        else
            results << (mIncompleteAnswers.remove(ticket) ? Incomplete : Success);
    }
    mWaiters.erase(std::remove_if(mWaiters.begin(), mWaiters.end(),
                                  [&open](const ResponseWaiter &w) { return open.contains(w.ticket); }),
                   mWaiters.end());
    return results;
}

bool CanService::waiting(quint64 ticket) const
{
    return std::any_of(mWaiters.cbegin(), mWaiters.cend(),
                       [ticket](const ResponseWaiter &w) { return w.ticket == ticket; });
}

int CanService::sendRelayControl(uchar slave, uchar relay, bool on)
{
    return request(Request::RelayControl, slave, bytes({relay, on ? 1 : 0, 0, 0, 0, 0, 0, 0}));
}

int CanService::readParameter(uchar slave, uchar index, int &value)
{
    if (refusedDuringUpgrade())
        return UpgradeRunning;
    const int position = parameterPosition(index);
    if (slave >= SlaveCount || position < 0)
        return Incomplete;
    const int result = request(Request::ReadParameter, slave, bytes({index}));
    if (result == Success)
        value = mSlaves.at(slave).parameterValues[size_t(position)];
    return result;
}

// The value as the bus carries it, the typed value plus the item's offset;
// OutOfRange (logged) where that leaves 32 bits unsigned: below zero it would
// wrap to a huge value the battery takes.
int CanService::parameterBusValue(uchar index, int value, quint32 &busValue) const
{
    const int position = parameterPosition(index);
    const qint64 onBus = position < 0 ? 0 : qint64(value) + mThresholds.items().at(position).offset;
    if (onBus < 0 || onBus > std::numeric_limits<quint32>::max()) {
        LOG_WARN().noquote()
            << QStringLiteral("CanService::writeParameter: value out of range on the bus, nothing sent: "
                              "%1: %2")
                   .arg(index)
                   .arg(value);
        return OutOfRange;
    }
    busValue = quint32(onBus);
    return Success;
}

int CanService::writeParameter(uchar slave, uchar index, int value)
{
    quint32 busValue = 0;
    const int refusal = parameterBusValue(index, value, busValue);
    if (refusal != Success)
        return refusal;
    return request(Request::WriteParameter, slave, bytes({index}) + bigEndian32(busValue));
}

QVector<int> CanService::readParameters(const QVector<uchar> &slaves, uchar index, QVector<int> &values)
{
    QVector<int> results(slaves.size(), refusedDuringUpgrade() ? UpgradeRunning : mShutDown ? NoAnswer : Incomplete);
    values.resize(slaves.size());
    const int position = parameterPosition(index);
    if (refusedDuringUpgrade() || mShutDown || position < 0)
        return results;
    QVector<int> asked;
    QVector<quint64> tickets;
    for (int i = 0; i < slaves.size(); ++i) {
        if (slaves.at(i) >= SlaveCount)
            continue;
        tickets << startRequest(Request::ReadParameter, slaves.at(i), bytes({index}));
        asked << i;
    }
    const QVector<int> answered = waitForAnswers(tickets);
    for (int k = 0; k < asked.size(); ++k) {
        const int i = asked.at(k);
        results[i] = answered.at(k);
        if (results.at(i) == Success)
            values[i] = mSlaves.at(slaves.at(i)).parameterValues[size_t(position)];
    }
    return results;
}

QVector<int> CanService::writeParameters(const QVector<uchar> &slaves, uchar index, int value)
{
    quint32 busValue = 0;
    const int refusal = mShutDown ? NoAnswer : parameterBusValue(index, value, busValue);
    if (refusal != Success)
        return QVector<int>(slaves.size(), refusal);
    QVector<quint64> tickets;
    for (uchar slave : slaves)
        tickets << startRequest(Request::WriteParameter, slave, bytes({index}) + bigEndian32(busValue));
    return waitForAnswers(tickets);
}

int CanService::clearHistoryEnergy(uchar slave)
{
    return request(Request::ClearHistoryEnergy, slave, bytes({ParameterClearEnergy, 0, 0, 0, 0}));
}

int CanService::writeDeviceId(uchar newId)
{
    send(DeviceIdRequest, bytes({newId}));
    return sendAndWait(DeviceIdAnswer | newId, Accepted, ResponseWaiter::NotChecked);
}

int CanService::writeDeviceTime(uchar slave, const QDateTime &dateTime)
{
    const QDate date = dateTime.date();
    const QTime time = dateTime.time();
    return request(
        Request::WriteDeviceTime, slave,
        bytes({date.year() - 2000, date.month(), date.day(), time.hour(), time.minute(), time.second()}));
}

int CanService::readDeviceTime(uchar slave, QDateTime &dateTime)
{
    if (refusedDuringUpgrade())
        return UpgradeRunning;
    if (slave >= SlaveCount)
        return Incomplete;
    const int result = request(Request::ReadDeviceTime, slave, bytes({0x01, 0x10}));
    if (result == Success)
        dateTime = mSlaves.at(slave).deviceTime;
    return result;
}

int CanService::readFirmwareVersion(uchar slave, QByteArray &bytes)
{
    return readParts(Request::ReadFirmwareVersion, slave, &SlaveRecord::firmwareVersion, bytes);
}

int CanService::readBatteryCode(uchar slave, QByteArray &bytes)
{
    return readParts(Request::ReadBatteryCode, slave, &SlaveRecord::batteryCode, bytes);
}

int CanService::readModelCode(uchar slave, QByteArray &bytes)
{
    return readParts(Request::ReadModelCode, slave, &SlaveRecord::modelCode, bytes);
}

// The answer to these reads comes in numbered parts; the request waits for
// the last one and succeeds only if every part arrived.
int CanService::readParts(Request request, uchar slave, SlaveRecord::PartedBytes SlaveRecord::*text,
                          QByteArray &bytes)
{
    if (refusedDuringUpgrade())
        return UpgradeRunning;
    if (slave >= SlaveCount)
        return NoAnswer;
    (mSlaves[slave].*text).received = 0;
    const int result = this->request(request, slave, QByteArray());
    if (result != Success)
        return result;
    const SlaveRecord::PartedBytes &parts = mSlaves.at(slave).*text;
    if (!parts.complete())
        return Incomplete;
    bytes = parts.bytes;
    return Success;
}

int CanService::writeBatteryCode(uchar slave, const QByteArray &bytes)
{
    return writeCode(Request::WriteBatteryCode, slave, bytes);
}

int CanService::writeModelCode(uchar slave, const QByteArray &bytes)
{
    return writeCode(Request::WriteModelCode, slave, bytes);
}

// Six frames of six code bytes each, zero where the code is shorter; the
// battery answers after the sixth.
int CanService::writeCode(Request request, uchar slave, const QByteArray &code)
{
    const quint32 id = requestId(requestRow(request).function, slave);
    for (int part = 1; part < CodeFrames; ++part) {
        const QByteArray piece = code.mid((part - 1) * CodePartSize, CodePartSize);
        send(id, bytes({part}) + piece + QByteArray(CodePartSize - piece.size(), '\0'));
    }
    const QByteArray last = code.mid((CodeFrames - 1) * CodePartSize, CodePartSize);
    return this->request(request, slave,
                         bytes({CodeFrames}) + last + QByteArray(CodePartSize - last.size(), '\0'));
}

int CanService::readEventCount(uchar slave, quint32 &count)
{
    if (slave >= SlaveCount)
        return Incomplete;
    const int result = request(Request::ReadEventCount, slave, bytes({0x01}));
    if (result == Success)
        count = mSlaves.at(slave).eventCount;
    return result;
}

int CanService::startEventTransfer(uchar slave)
{
    if (slave >= SlaveCount)
        return NoAnswer;
    mSlaves[slave].clearEvents();
    return request(Request::StartEventTransfer, slave, bytes({0x01, 0x01}));
}

int CanService::stopEventTransfer(uchar slave)
{
    return request(Request::StopEventTransfer, slave, bytes({0x01, 0x02}));
}

int CanService::clearEvents(uchar slave)
{
    return request(Request::ClearEvents, slave, bytes({0x01, 0x01}));
}

// The first of the first 81 catalogue items with that index on the bus.
int CanService::parameterPosition(uchar index) const
{
    const QList<ThresholdSettingItem> &items = mThresholds.items();
    const int count = std::min(int(items.size()), SlaveRecord::ParameterCount);
    for (int i = 0; i < count; ++i) {
        if (quint8(items.at(i).parameterIndex) == index)
            return i;
    }
    return -1;
}

void CanService::OnNewCanFrame(ulong id, const QByteArray &data, ulong timeStamp)
{
    Q_UNUSED(timeStamp)
    const bool complete = processCanFrame(quint32(id), data);
    // One frame releases at most one waiter, the oldest it matches.
    const auto waiter = std::find_if(mWaiters.begin(), mWaiters.end(), [id, &data](const ResponseWaiter &w) {
        return w.matches(quint32(id), data);
    });
    if (waiter == mWaiters.end()) {
        releaseRefused(quint32(id), data);
        return;
    }
    if (!complete)
        mIncompleteAnswers.insert(waiter->ticket);
    if (QEventLoop *loop = mWaitLoops.value(waiter->ticket))
        loop->quit();
    mWaiters.erase(waiter);
}

void CanService::releaseRefused(quint32 id, const QByteArray &data)
{
    const auto waiter = std::find_if(mWaiters.begin(), mWaiters.end(),
                                     [id, &data](const ResponseWaiter &w) { return w.refusedBy(id, data); });
    if (waiter == mWaiters.end())
        return;
    mRefusedAnswers.insert(waiter->ticket);
    if (QEventLoop *loop = mWaitLoops.value(waiter->ticket))
        loop->quit();
    mWaiters.erase(waiter);
}

void CanService::OnNewCanFrames(const CanFrameBatch &frames)
{
    mSignalValues->OnNewCanFrames(frames);
    for (const CanFrame &frame : frames) {
        // Most frames are broadcasts the service has no use for; they cost
        // no copy.
        if (concerns(frame.id))
            OnNewCanFrame(frame.id, frame.bytes(), frame.timeStamp);
    }
}

bool CanService::concerns(quint32 id) const
{
    if ((id & 0xFF) >= SlaveCount || frameHandler(quint16(id >> 16)))
        return true;
    return std::any_of(mWaiters.cbegin(), mWaiters.cend(),
                       [id](const ResponseWaiter &w) { return w.answerId == id; });
}

const CanService::FrameHandler *CanService::frameHandler(quint16 kind)
{
    static const FrameHandler handlers[] = {
        {0x0001, 0x0005, false, &CanService::onRecordUpgradeAnswer},
        {0x01A5, 0x01A5, false, &CanService::onBootVersionAnswer},
        {0x01A6, 0x04A5, false, &CanService::onImageUpgradeAnswer},
        {0x1844, 0x1844, true, &CanService::onEventCount},
        {0x1845, 0x1845, true, &CanService::onEventPart},
        {0x18E0, 0x18E0, true, &CanService::onDeviceTime},
        {0x18E1, 0x18E1, true, &CanService::onFirmwareVersionPart},
        {0x18E4, 0x18E4, true, &CanService::onBatteryCodePart},
        {0x18E5, 0x18E5, true, &CanService::onModelCodePart},
        {0x18F1, 0x18F1, true, &CanService::onParameterValue},
    };
    const auto handler =
        std::find_if(std::begin(handlers), std::end(handlers),
                     [kind](const FrameHandler &h) { return kind >= h.first && kind <= h.last; });
    return handler == std::end(handlers) ? nullptr : handler;
}

bool CanService::processCanFrame(quint32 id, const QByteArray &data)
{
    const uchar slave = uchar(id & 0xFF);
    if (slave >= SlaveCount) {
        LOG_DEBUG() << "CanService::processCanFrame: recv too large slave number:" << uint(slave);
        return true;
    }
    const FrameHandler *handler = frameHandler(quint16(id >> 16));
    if (!handler)
        return true;
    if (handler->debugTrace) {
        LOG_DEBUG().noquote() << receiveTrace(id, data);
    }
    return (this->*handler->handle)(id, slave, data);
}

bool CanService::onEventCount(quint32, uchar slave, const QByteArray &data)
{
    if (data.size() < 4)
        return false;
    mSlaves[slave].eventCount = qFromBigEndian<quint32>(data.constData());
    return true;
}

// The only awaited answer on this identifier is the stop acknowledgement,
// which is complete with its first byte; parts are judged by the record.
bool CanService::onEventPart(quint32, uchar slave, const QByteArray &data)
{
    if (data.isEmpty())
        return true;
    bool dropped = false;
    const QByteArray event = mSlaves[slave].addEventPart(quint8(data.at(0)), data.mid(1), &dropped);
    if (dropped) {
        LOG_WARN() << "CanService::onEventPart: badly split history record dropped for slave:" << uint(slave);
    }
    if (!event.isNull())
        emit newData(slave, event);
    return true;
}

// A clock that cannot exist (month 13, hour 25) is no answer to keep: the
// last good reading stays.
bool CanService::onDeviceTime(quint32, uchar slave, const QByteArray &data)
{
    if (data.size() < 7)
        return false;
    const auto at = [&data](int i) { return int(qint8(data.at(i))); };
    const QDate date(2000 + at(1), at(2), at(3));
    const QTime time(at(4), at(5), at(6));
    // QDateTime would take an invalid time as midnight.
    if (!date.isValid() || !time.isValid())
        return false;
    mSlaves[slave].deviceTime = QDateTime(date, time);
    return true;
}

bool CanService::onFirmwareVersionPart(quint32, uchar slave, const QByteArray &data)
{
    return data.size() >= 2 && mSlaves[slave].firmwareVersion.store(quint8(data.at(0)), data.mid(1));
}

bool CanService::onBatteryCodePart(quint32, uchar slave, const QByteArray &data)
{
    return data.size() >= 2 && mSlaves[slave].batteryCode.store(quint8(data.at(0)), data.mid(1));
}

bool CanService::onModelCodePart(quint32, uchar slave, const QByteArray &data)
{
    return data.size() >= 2 && mSlaves[slave].modelCode.store(quint8(data.at(0)), data.mid(1));
}

// The bus value less the item's offset; answers for an index outside the
// catalogue are ignored.
bool CanService::onParameterValue(quint32, uchar slave, const QByteArray &data)
{
    if (data.size() < 5)
        return false;
    const int position = parameterPosition(quint8(data.at(0)));
    if (position < 0)
        return true;
    const quint32 raw = qFromBigEndian<quint32>(data.constData() + 1);
    mSlaves[slave].parameterValues[size_t(position)] = qint32(raw - mThresholds.items().at(position).offset);
    return true;
}

bool CanService::onBootVersionAnswer(quint32 id, uchar slave, const QByteArray &data)
{
    const auto queue = mCommands.find(slave);
    if (queue == mCommands.end() || queue->isEmpty())
        return true;
    CanCommand &head = queue->first();
    const bool answered = head.type == CanCommand::BootVersion && data.size() >= 1 + BootVersionSize;
    if (answered)
        head.status = CanCommand::Answered;
    emit newUpgradeData(receiveTrace(id, data));
    if (answered)
        emit bootVersion(data.mid(1, BootVersionSize));
    return true;
}

void CanService::checkBootVersion(uchar deviceId, QByteArray version)
{
    CanCommand command;
    command.type = CanCommand::BootVersion;
    command.identifier = BootVersionRequest | quint32(deviceId) << 8;
    const QByteArray known = version.left(BootVersionSize);
    command.data =
        bytes({0xAA, 0x55}) + known + QByteArray(BootVersionSize - known.size(), '\0') + bytes({0xFF});
    command.timeoutMs = BootVersionTimeoutMs;
    enqueue(deviceId, command);
}

void CanService::enqueue(uchar slave, const CanCommand &command)
{
    if (mShutDown)
        return;
    mCommands[slave].append(command);
    if (!mSendTimer.isActive())
        mSendTimer.start();
}

// One step for the head command of every slave's queue, in slave order.
void CanService::OnSendTimerTimeOut()
{
    const QList<uchar> slaves = mCommands.keys();
    for (uchar slave : slaves) {
        auto queue = mCommands.find(slave);
        if (queue != mCommands.end() && !queue->isEmpty())
            stepCommand(*queue);
        queue = mCommands.find(slave);
        if (queue != mCommands.end() && queue->isEmpty())
            mCommands.erase(queue);
    }
    if (mCommands.isEmpty())
        mSendTimer.stop();
}

void CanService::stepCommand(QList<CanCommand> &queue)
{
    CanCommand &head = queue.first();
    if (head.type == CanCommand::ImageUpgrade) {
        if (mImageUpgrade->step(head) == ImageUpgrade::Outcome::Remove)
            queue.removeFirst();
        return;
    }
    switch (head.status) {
    case CanCommand::NotSent:
        sendCommand(queue);
        break;
    case CanCommand::Waiting:
        if (head.sentAt.elapsed() > head.timeoutMs) {
            LOG_WARN().noquote() << QStringLiteral("wait for command respond timeout: 0x%1: %2.")
                                        .arg(hexId(head.identifier), hexTrace(head.data));
            queue.removeFirst();
        }
        break;
    case CanCommand::Answered:
        queue.removeFirst();
        break;
    default:
        LOG_WARN() << "unknow command status:" << head.status;
        queue.removeFirst();
        break;
    }
}

// Sends the head command; one that expects no answer leaves the queue.
void CanService::sendCommand(QList<CanCommand> &queue)
{
    CanCommand &head = queue.first();
    send(head.identifier, head.data);
    const QString trace = sendTrace(head.identifier, head.data);
    head.status = CanCommand::Waiting;
    if (head.type == CanCommand::SendOnce)
        queue.removeFirst();
    else
        head.sentAt.start();
    emit newUpgradeData(trace);
}

void CanService::connectUpgrades()
{
    for (QObject *upgrade : {static_cast<QObject *>(mRecordUpgrade), static_cast<QObject *>(mImageUpgrade)}) {
        connect(upgrade, SIGNAL(newUpgradeData(QString)), this, SIGNAL(newUpgradeData(QString)));
        connect(upgrade, SIGNAL(newUpgradeState(QString)), this, SIGNAL(newUpgradeState(QString)));
        connect(upgrade, SIGNAL(upgradeProgress(int)), this, SIGNAL(upgradeProgress(int)));
        connect(upgrade, SIGNAL(upgradeFinished(bool)), this, SIGNAL(upgradeFinished(bool)));
    }
    connect(mImageUpgrade, &ImageUpgrade::newUpgradeBinData, this, &CanService::newUpgradeBinData);
}

void CanService::startRecordUpgrade(QStringList lines, int checkValue, QByteArray bootVersion)
{
    if (mShutDown)
        return;
    mRecordUpgrade->start(lines, quint32(checkValue), bootVersion);
}

void CanService::stopRecordUpgrade()
{
    mRecordUpgrade->stop();
}

CanService::UpgradeState CanService::upgradeState() const
{
    return mRecordUpgrade->state();
}

// The job's state is the service's own, so one image upgrade runs at a
// time: starting one replaces any pending job, whichever battery it is for.
void CanService::startImageUpgrade(uchar slave, QByteArray image, int checkValue)
{
    if (mShutDown)
        return;
    removeCommands(CanCommand::ImageUpgrade);
    CanCommand command;
    command.type = CanCommand::ImageUpgrade;
    mImageUpgrade->start(slave, image, quint32(checkValue));
    enqueue(slave, command);
}

void CanService::stopImageUpgrade()
{
    removeCommands(CanCommand::ImageUpgrade);
}

void CanService::cancelBootVersion()
{
    removeCommands(CanCommand::BootVersion);
}

bool CanService::imageUpgradeRunning() const
{
    for (const QList<CanCommand> &queue : mCommands) {
        for (const CanCommand &command : queue) {
            if (command.type == CanCommand::ImageUpgrade)
                return true;
        }
    }
    return false;
}

void CanService::removeCommands(int type)
{
    for (QList<CanCommand> &queue : mCommands) {
        queue.erase(std::remove_if(queue.begin(), queue.end(),
                                   [type](const CanCommand &c) { return c.type == type; }),
                    queue.end());
    }
}

bool CanService::onRecordUpgradeAnswer(quint32 id, uchar, const QByteArray &data)
{
    mRecordUpgrade->onAnswer(id, data);
    return true;
}

bool CanService::onImageUpgradeAnswer(quint32 id, uchar slave, const QByteArray &data)
{
    const auto queue = mCommands.find(slave);
    if (queue == mCommands.end() || queue->isEmpty() || queue->first().type != CanCommand::ImageUpgrade ||
        slave != mImageUpgrade->slave())
        return true;
    // An accepted or refused answer is acted on at once, so the next frames
    // leave without waiting for the send timer's next ticks.
    CanCommand &head = queue->first();
    ImageUpgrade::Outcome outcome = mImageUpgrade->onAnswer(head, id, data);
    while (outcome == ImageUpgrade::Outcome::Keep && head.status != CanCommand::Waiting)
        outcome = mImageUpgrade->step(head);
    if (outcome == ImageUpgrade::Outcome::Remove)
        queue->removeFirst();
    return true;
}

void CanService::OnDeviceReconnect(uchar devId)
{
    if (mShutDown)
        return;
    mClockSync.insert(devId);
    if (!mClockTimer.isActive())
        mClockTimer.start();
}

// Sets the clock of every battery still waiting for it. A round with a
// silent battery outlasts the timer's interval; the tick that comes while
// it waits is skipped rather than nesting a second round inside the first.
// A closed bus carries no request: the batteries wait for an open one
// rather than costing the GUI a second's nested wait each, every second.
void CanService::OnUpdateRTCDevs()
{
    if (mClockSyncRunning || !mOpened)
        return;
    mClockSyncRunning = true;
    QList<uchar> slaves = mClockSync.values();
    std::sort(slaves.begin(), slaves.end());
    for (uchar slave : qAsConst(slaves)) {
        if (writeDeviceTime(slave, QDateTime::currentDateTime()) != Success)
            continue;
        LOG_INFO() << "CanService::OnUpdateRTCDevs: PC time sync to device success:" << uint(slave);
        mClockSync.remove(slave);
    }
    mClockSyncRunning = false;
    if (mClockSync.isEmpty())
        mClockTimer.stop();
}

QString CanService::hexTrace(const QByteArray &data)
{
    return QString::fromLatin1(data.toHex(' '));
}

QString CanService::sendTrace(quint32 id, const QByteArray &data)
{
    return tr("%1 Send: id: 0x%2; data: %3.").arg(traceTime(), hexId(id), hexTrace(data));
}

QString CanService::receiveTrace(quint32 id, const QByteArray &data)
{
    return tr("%1 Recv: id: 0x%2; data: %3.").arg(traceTime(), hexId(id), hexTrace(data));
}
