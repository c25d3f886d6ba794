/*
 * Simulates several batteries behind one CAN device: it owns the SimulatedBattery objects, routes
 * each received request to the battery it addresses, and sends back their answers, periodic
 * broadcasts and streamed frames. open connects the device and starts the broadcast and stream
 * timers; close stops them and deletes the device, and open calls close first. Hooks can drop a
 * share of answers, silence the pack, delay boot-version answers or pace frames as if on a wire of
 * a given bitrate. After a drop, a single-shot timer rejoins the bus.
 */
#include "BatteryPack.h"

#include "VirtualBusDevice.h"
#include "VirtualBusServer.h"

#include <QCanBus>
#include <QCanBusDevice>
#include <QUrl>

namespace {

constexpr quint32 DeviceIdRequest = 0;
// Identifiers from 0x0001FF00 to 0x00050000 inclusive belong to the record upgrade, which the
// first battery answers.
constexpr quint32 RecordUpgradeFirst = 0x0001FF00;
constexpr quint32 RecordUpgradeLast = 0x00050000;
// The mask clears bits 8 to 15, where a request carries the battery address, so the query matches
// whichever battery it is sent to.
constexpr quint32 BootVersionQueryMask = 0xFFFF00FF;
constexpr quint32 BootVersionQuery = 0x01A50080;
constexpr qint64 ClockSkewSeconds = 180; // batteries start a little behind the PC

} // namespace

BatteryPack::BatteryPack(int count, quint8 firstId, quint32 seed, const QHash<quint8, quint32> &parameters,
                         QObject *parent)
    : QObject(parent), m_random(seed)
{
    const QDateTime now = QDateTime::currentDateTime();
    // Addresses run up from firstId; creation stops past SimulatedBattery::MaxAddress, so the pack
    // may hold fewer batteries than count.
    for (int i = 0; i < count && firstId + i <= SimulatedBattery::MaxAddress; ++i) {
        const quint8 address = quint8(firstId + i);
        // Each clock lags the PC by 180 s plus 37 s per address, so address 2 starts 254 s behind.
        const QDateTime clock = now.addSecs(-ClockSkewSeconds - 37 * address);
        m_batteries.push_back(std::make_unique<SimulatedBattery>(address, seed, clock, parameters));
    }
    m_broadcastTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_broadcastTimer, &QTimer::timeout, this, &BatteryPack::onBroadcastTimer);
    connect(&m_streamTimer, &QTimer::timeout, this, &BatteryPack::onStreamTimer);
    m_reconnectTimer.setSingleShot(true);
    connect(&m_reconnectTimer, &QTimer::timeout, this, &BatteryPack::onReconnectTimer);
}

BatteryPack::~BatteryPack()
{
    close();
}

QString BatteryPack::normalisedInterface(const QString &plugin, const QString &interface)
{
    // The virtual bus takes the host of its URL as an address literal only.
    if (plugin != QLatin1String("virtualcan"))
        return interface;
    QUrl url(interface);
    if (url.host().compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0)
        return interface;
    url.setHost(QStringLiteral("127.0.0.1"));
    return url.toString();
}

bool BatteryPack::open(const QString &plugin, const QString &interface, QString *error)
{
    // Releases a device and timers left by an earlier open, so open can be called again.
    close();
    m_plugin = plugin;
    m_interface = normalisedInterface(plugin, interface);
    // The first of our programs on a local virtual bus hosts it, so that a
    // malformed line from any client never reaches the plugin's clients.
    VirtualBusServer::hostFor(m_plugin, m_interface, this);
    QString createError;
    // The virtual bus is joined by a client of our own, which drops the
    // malformed lines that would crash Qt's.
    if (plugin == QLatin1String("virtualcan"))
        m_device = new VirtualBusDevice(m_interface);
    else
        m_device = QCanBus::instance()->createDevice(plugin, m_interface, &createError);
    // error must point to a string; when Qt gives no message, the plugin name is reported instead.
    if (!m_device) {
        *error = createError.isEmpty() ? QStringLiteral("no CAN bus plugin \"%1\"").arg(plugin) : createError;
        return false;
    }
    m_device->setParent(this);
    connect(m_device, &QCanBusDevice::framesReceived, this, &BatteryPack::onFramesReceived);
    connect(m_device, &QCanBusDevice::errorOccurred, this, &BatteryPack::onDeviceError);
    connect(m_device, &QCanBusDevice::stateChanged, this,
            [this](QCanBusDevice::CanBusDeviceState state) { onStateChanged(int(state)); });
    // A device that will not connect is deleted, leaving the pack closed.
    if (!m_device->connectDevice()) {
        *error = m_device->errorString();
        delete m_device;
        m_device = nullptr;
        return false;
    }
    m_sinceBroadcast.start();
    m_broadcastTimer.start(m_period);
    m_streamTimer.start(StreamPeriodMs);
    return true;
}

void BatteryPack::close()
{
    m_broadcastTimer.stop();
    m_streamTimer.stop();
    m_reconnectTimer.stop();
    if (!m_device)
        return;
    // Dropping the device's connections first keeps its state and error signals from reaching the
    // pack during teardown.
    m_device->disconnect(this);
    if (m_device->state() != QCanBusDevice::UnconnectedState)
        m_device->disconnectDevice();
    delete m_device;
    m_device = nullptr;
    m_connected = false;
}

SimulatedBattery *BatteryPack::batteryAt(quint8 address) const
{
    for (const auto &battery : m_batteries) {
        if (battery->address() == address)
            return battery.get();
    }
    return nullptr;
}

void BatteryPack::setPeriod(int ms)
{
    // Periods below 1 ms become 1 ms; a running timer restarts with the new period, while a
    // stopped one takes it at open.
    m_period = qMax(1, ms);
    if (m_broadcastTimer.isActive())
        m_broadcastTimer.start(m_period);
}

void BatteryPack::setCorruptCrc(bool corrupt)
{
    for (const auto &battery : m_batteries)
        battery->setCorruptCrc(corrupt);
}

void BatteryPack::setFaultsHeld(bool held)
{
    for (const auto &battery : m_batteries)
        battery->setFaultsHeld(held);
}

void BatteryPack::setLifeFrozen(bool frozen, int id)
{
    for (const auto &battery : m_batteries) {
        // A negative id applies to every battery; otherwise only the battery at that address is
        // changed.
        if (id < 0 || battery->address() == id)
            battery->setLifeFrozen(frozen);
    }
}

void BatteryPack::setBootVersion(const QByteArray &version)
{
    for (const auto &battery : m_batteries)
        battery->setBootVersion(version);
}

void BatteryPack::fixTemperatures(const QVector<int> &celsius)
{
    for (const auto &battery : m_batteries)
        battery->fixTemperatures(celsius);
}

void BatteryPack::setUpgradeFaults(const UpgradeFaults &faults)
{
    for (const auto &battery : m_batteries)
        battery->setUpgradeFaults(faults);
}

void BatteryPack::scheduleSilence(int afterMs, int forMs)
{
    // After afterMs the pack stops answering and sending; with forMs of zero or less, no timer
    // lifts the silence.
    QTimer::singleShot(afterMs, this, [this, forMs] {
        setSilent(true);
        if (forMs > 0)
            QTimer::singleShot(forMs, this, [this] { setSilent(false); });
    });
}

SimulatedBattery *BatteryPack::deviceIdTarget(quint8 newId) const
{
    // The write carries no address, so one battery takes it: the pack's
    // first. It refuses an address that another battery already uses.
    if (m_batteries.empty())
        return nullptr;
    SimulatedBattery *target = m_batteries.front().get();
    SimulatedBattery *holder = batteryAt(newId);
    // With batteries 0 to 3, a new address of 2 is refused because battery 2 holds it, while 0 or
    // a free address such as 9 goes to battery 0.
    return holder && holder != target ? nullptr : target;
}

QVector<QCanBusFrame> BatteryPack::handleRequest(const QCanBusFrame &request)
{
    if (m_silent)
        return {};
    if (request.frameId() == DeviceIdRequest) {
        const QByteArray data = request.payload();
        // The new address is the first payload byte; a request with an empty payload gets no
        // answer.
        SimulatedBattery *target = data.isEmpty() ? nullptr : deviceIdTarget(quint8(data.at(0)));
        return target ? dropSome(target->handle(request)) : QVector<QCanBusFrame>();
    }
    // The record upgrade's frames carry no address: the pack's first
    // battery plays its boot loader.
    if (request.frameId() >= RecordUpgradeFirst && request.frameId() <= RecordUpgradeLast)
        return m_batteries.empty() ? QVector<QCanBusFrame>()
                                   : dropSome(m_batteries.front()->handleRecordUpgrade(request));
    // Other requests name their battery in bits 8 to 15 of the identifier, so 0x01A50380 goes to
    // address 3.
    SimulatedBattery *battery = batteryAt(quint8(request.frameId() >> 8));
    return battery ? dropSome(battery->handle(request)) : QVector<QCanBusFrame>();
}

QVector<QCanBusFrame> BatteryPack::broadcastAll(qint64 ms)
{
    QVector<QCanBusFrame> frames;
    for (const auto &battery : m_batteries) {
        battery->advance(ms);
        frames += battery->broadcast();
    }
    return frames;
}

QVector<QCanBusFrame> BatteryPack::takeStreamFrames()
{
    QVector<QCanBusFrame> frames;
    if (m_silent)
        return frames;
    for (const auto &battery : m_batteries) {
        if (battery->isStreaming())
            frames += dropSome(battery->takeStreamFrames(StreamFramesPerTick));
    }
    return frames;
}

QVector<QCanBusFrame> BatteryPack::dropSome(const QVector<QCanBusFrame> &answers)
{
    if (m_dropPercent == 0)
        return answers;
    QVector<QCanBusFrame> kept;
    for (const QCanBusFrame &frame : answers) {
        // bounded(100) yields 0 to 99, so with a share of 30 a frame survives only draws of 30 or
        // more.
        if (int(m_random.bounded(100)) >= m_dropPercent)
            kept.append(frame);
    }
    return kept;
}

void BatteryPack::send(const QVector<QCanBusFrame> &frames)
{
    if (m_silent || !m_device || m_device->state() != QCanBusDevice::ConnectedState)
        return;
    for (const QCanBusFrame &frame : frames)
        m_device->writeFrame(frame);
}

void BatteryPack::onFramesReceived()
{
    for (const QCanBusFrame &frame : m_device->readAllFrames()) {
        // The request has come only once its bits have passed; the answers
        // follow it on the same wire.
        if (m_paceBitrate > 0)
            occupyWire(frame);
        const QVector<QCanBusFrame> answers = handleRequest(frame);
        // Only boot-version answers are delayed; they are computed now, copied into the lambda and
        // sent later.
        if (m_bootAnswerDelayMs > 0 && (frame.frameId() & BootVersionQueryMask) == BootVersionQuery)
            QTimer::singleShot(m_bootAnswerDelayMs, this, [this, answers] { transmit(answers); });
        else
            transmit(answers);
    }
}

void BatteryPack::transmit(const QVector<QCanBusFrame> &frames)
{
    if (m_paceBitrate > 0)
        sendPaced(frames);
    else
        send(frames);
}

void BatteryPack::onBroadcastTimer()
{
    // restart returns the milliseconds since the last broadcast, so a late tick advances the
    // batteries by the real gap.
    transmit(broadcastAll(m_sinceBroadcast.restart()));
}

int BatteryPack::frameBits(const QCanBusFrame &frame)
{
    // SOF, identifier, control, data, CRC, ACK, end of frame, interframe space.
    const int header = frame.hasExtendedFrameFormat() ? 67 : 47;
    // An extended frame with 8 data bytes counts 67 + 64 = 131 bits.
    return header + 8 * frame.payload().size();
}

double BatteryPack::occupyWire(const QCanBusFrame &frame)
{
    if (!m_wireClock.isValid())
        m_wireClock.start();
    const double now = m_wireClock.nsecsElapsed() / 1e6;
    // The wire frees at the later of now and the previous frame's end, plus this frame's time. At
    // 250000 bit/s, 131 bits take 0.524 ms, so on a wire free at 10.0 ms the frame ends at 10.524
    // and 0.524 is returned.
    m_wireFreeMs = qMax(now, m_wireFreeMs) + frameBits(frame) * 1000.0 / m_paceBitrate;
    return m_wireFreeMs - now;
}

void BatteryPack::sendPaced(const QVector<QCanBusFrame> &frames)
{
    for (const QCanBusFrame &frame : frames) {
        const double doneMs = occupyWire(frame);
        // Each frame is written when its booked time ends, rounded to the nearest millisecond
        // (0.524 becomes 1). A batch queues back to back because each booking starts where the
        // last one ended.
        QTimer::singleShot(int(doneMs + 0.5), Qt::PreciseTimer, this, [this, frame] { send({frame}); });
    }
}

void BatteryPack::onStreamTimer()
{
    send(takeStreamFrames());
}

void BatteryPack::onDeviceError()
{
    emit busError(m_device->errorString());
}

void BatteryPack::onStateChanged(int state)
{
    const bool connected = state == QCanBusDevice::ConnectedState;
    // Intermediate states such as connecting or closing are not reported; only a change to
    // connected or unconnected emits.
    if (connected != m_connected && (connected || state == QCanBusDevice::UnconnectedState)) {
        m_connected = connected;
        emit connectionChanged(connected);
    }
    if (state == QCanBusDevice::UnconnectedState)
        m_reconnectTimer.start(ReconnectMs);
}

void BatteryPack::onReconnectTimer()
{
    // Nothing is done if the pack was closed or the device reconnected in the meantime.
    if (!m_device || m_device->state() != QCanBusDevice::UnconnectedState)
        return;
    // The host of the bus went away: take its place before the plugin does.
    VirtualBusServer::hostFor(m_plugin, m_interface, this);
    m_device->connectDevice();
}
