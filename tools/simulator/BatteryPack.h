#pragma once

#include "SimulatedBattery.h"

#include <QCanBusFrame>
#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QRandomGenerator>
#include <QTimer>

#include <memory>
#include <vector>

class QCanBusDevice;

// Plays several batteries on one CAN bus: broadcasts their frames every
// period, answers the host's requests and streams history transfers. Fault
// injection (dropped answers, silence) works here, on what leaves the pack.
class BatteryPack : public QObject
{
    Q_OBJECT

public:
    static constexpr int DefaultPeriodMs = 1000;
    static constexpr int StreamPeriodMs = 10;
    static constexpr int StreamFramesPerTick = 24; // two history events
    static constexpr int ReconnectMs = 1000;

    // count batteries with addresses firstId, firstId + 1, ...
    BatteryPack(int count, quint8 firstId, quint32 seed, const QHash<quint8, quint32> &parameters = {},
                QObject *parent = nullptr);
    ~BatteryPack() override;

    // plugin and interface as QCanBus names them; for the virtual bus,
    // "tcp://localhost:PORT/canN" is taken as 127.0.0.1.
    bool open(const QString &plugin, const QString &interface, QString *error);
    void close();
    static QString normalisedInterface(const QString &plugin, const QString &interface);

    int batteryCount() const { return int(m_batteries.size()); }
    SimulatedBattery *battery(int i) const { return m_batteries.at(size_t(i)).get(); }
    SimulatedBattery *batteryAt(quint8 address) const;

    void setPeriod(int ms);
    int period() const { return m_period; }
    void setDropAnswersPercent(int percent) { m_dropPercent = qBound(0, percent, 100); }
    void setCorruptCrc(bool corrupt);
    // No battery raises faults of its own (see SimulatedBattery).
    void setFaultsHeld(bool held);
    // id < 0 freezes the life counter of every battery.
    void setLifeFrozen(bool frozen, int id = -1);
    void setBootVersion(const QByteArray &version);
    // Every battery's sensors at these temperatures (see BatteryPhysics).
    void fixTemperatures(const QVector<int> &celsius);
    void setUpgradeFaults(const UpgradeFaults &faults);
    // Paces the bus at a real bit rate: each frame, received or sent, takes
    // its time on one shared wire (0: no pacing).
    void setPaceBitrate(int bitsPerSecond) { m_paceBitrate = bitsPerSecond; }
    // Boot-version answers leave that many ms after their query (0: at once),
    // as from a battery that is slow to enter its boot loader.
    void setBootAnswerDelay(int ms) { m_bootAnswerDelayMs = ms; }
    // Bits of a frame on the wire, without stuff bits.
    static int frameBits(const QCanBusFrame &frame);
    // A silent pack sends nothing and ignores every request.
    void setSilent(bool silent) { m_silent = silent; }
    bool isSilent() const { return m_silent; }
    // Goes silent after afterMs, for forMs (0: for good).
    void scheduleSilence(int afterMs, int forMs);

    // The answers that leave the pack for one request, after dropping.
    QVector<QCanBusFrame> handleRequest(const QCanBusFrame &request);
    // Advances every battery by ms and returns their broadcast frames.
    QVector<QCanBusFrame> broadcastAll(qint64 ms);
    // The next history transfer frames of every battery, after dropping.
    QVector<QCanBusFrame> takeStreamFrames();

signals:
    void busError(const QString &text);
    void connectionChanged(bool connected);

private slots:
    void onFramesReceived();
    void onBroadcastTimer();
    void onStreamTimer();
    void onDeviceError();
    void onStateChanged(int state);
    void onReconnectTimer();

private:
    QVector<QCanBusFrame> dropSome(const QVector<QCanBusFrame> &answers);
    // Wire time in ms: when the frame has passed, from now on.
    double occupyWire(const QCanBusFrame &frame);
    void sendPaced(const QVector<QCanBusFrame> &frames);
    void transmit(const QVector<QCanBusFrame> &frames);
    SimulatedBattery *deviceIdTarget(quint8 newId) const;
    void send(const QVector<QCanBusFrame> &frames);

    std::vector<std::unique_ptr<SimulatedBattery>> m_batteries;
    QCanBusDevice *m_device = nullptr;
    QTimer m_broadcastTimer;
    QTimer m_streamTimer;
    // A bus whose server goes away (the virtual bus of a closed host) is
    // joined again, so the simulator outlives the host's reconnects.
    QTimer m_reconnectTimer;
    bool m_connected = false;
    QString m_plugin;
    QString m_interface;
    QElapsedTimer m_sinceBroadcast;
    QRandomGenerator m_random;
    int m_period = DefaultPeriodMs;
    int m_dropPercent = 0;
    bool m_silent = false;
    int m_paceBitrate = 0;
    int m_bootAnswerDelayMs = 0;
    QElapsedTimer m_wireClock;
    double m_wireFreeMs = 0;
};
