#pragma once

#include "BatteryPhysics.h"
#include "EventLog.h"
#include "FaultCycle.h"
#include "ImageReceiver.h"
#include "RecordReceiver.h"
#include "UpgradeFaults.h"

#include <QCanBusFrame>
#include <QDateTime>
#include <QHash>
#include <QRandomGenerator>
#include <QVector>

#include <array>

// One battery: its live state, its stored settings and history, and how it
// answers the host. It knows no bus and no wall clock: time passes only
// through advance(), so tests drive it frame by frame.
class SimulatedBattery
{
public:
    static constexpr int MaxAddress = 27;
    static constexpr int RelayCount = 5; // signals 57..61
    static constexpr int CodeSize = 32;
    static constexpr int FirmwareSize = 15;
    static constexpr int BootVersionSize = 5;
    // An image starts with the boot version it needs, then the firmware
    // version the battery reports once the image is installed.
    static constexpr int ImageHeaderSize = BootVersionSize + FirmwareSize;
    // Boot version of the record upgrade's boot loader unless one is set.
    static constexpr const char *DefaultBootVersion = "BL100";
    static constexpr const char *DefaultFirmware = "V2.10.07-LFP16S";

    // parameters: bus value per parameter index. clock: the battery's own
    // date and time to start from (kept as wall-clock fields).
    SimulatedBattery(quint8 address, quint32 seed, const QDateTime &clock,
                     const QHash<quint8, quint32> &parameters = {});

    quint8 address() const { return m_address; }
    void advance(qint64 ms);
    // The 26 broadcast frames of one period; each call counts the life counter on.
    QVector<QCanBusFrame> broadcast();
    // The answer frames to one request; empty when the battery does not answer.
    QVector<QCanBusFrame> handle(const QCanBusFrame &request);
    // The answer to a record upgrade frame (identifiers 0x0001FF00 to
    // 0x00050000, which carry no address).
    QVector<QCanBusFrame> handleRecordUpgrade(const QCanBusFrame &request);
    // The next frames of a running history transfer, at most `max`.
    QVector<QCanBusFrame> takeStreamFrames(int max);
    bool isStreaming() const { return m_transferEvent < m_transferEnd; }

    QDateTime clock() const { return m_clock; }
    int eventCount() const { return m_events.count(); }
    quint32 parameter(quint8 index) const { return m_parameters.value(index); }
    bool relay(int relay) const { return m_relays[size_t(relay)]; }
    QByteArray batteryCode() const { return m_batteryCode; }
    QByteArray modelCode() const { return m_modelCode; }
    QByteArray firmwareVersion() const { return m_firmware; }
    const ImageReceiver &imageReceiver() const { return m_image; }
    double energyThroughputMwh() const { return m_physics.energyThroughputMwh(); }
    // Stores an event with the pack as it is now.
    void recordEvent(quint8 faultCode, qint8 level);

    void setCorruptCrc(bool corrupt) { m_corruptCrc = corrupt; }
    void setLifeFrozen(bool frozen) { m_lifeFrozen = frozen; }
    // A battery whose faults are held raises none of its own, so its event
    // log changes only when it is asked to (tests that count its events).
    void setFaultsHeld(bool held) { m_faultsHeld = held; }
    void fixTemperatures(const QVector<int> &celsius) { m_physics.fixTemperatures(celsius); }
    // An empty version makes the battery echo the version it is asked about.
    void setBootVersion(const QByteArray &version) { m_bootVersion = version; }
    QByteArray bootVersion() const;
    void setUpgradeFaults(const UpgradeFaults &faults) { m_upgradeFaults = faults; }
    const UpgradeFaults &upgradeFaults() const { return m_upgradeFaults; }
    // Takes the firmware version from an installed image's header.
    void installImage(const QByteArray &header);

private:
    using Handler = QVector<QCanBusFrame> (SimulatedBattery::*)(const QByteArray &);
    struct Request
    {
        quint8 code;
        Handler handler;
    };
    // By function byte under priority 0x18.
    static const QVector<Request> &requests();
    // By top byte under function 0xA5.
    static const QVector<Request> &upgradeRequests();
    static QVector<QCanBusFrame> dispatch(SimulatedBattery *battery, const QVector<Request> &table,
                                          quint8 code, const QByteArray &data);

    QCanBusFrame answer(quint8 function, const QByteArray &data) const;
    QVector<QCanBusFrame> upgradeAnswer(quint8 top, const QByteArray &data) const;
    QVector<QCanBusFrame> textParts(quint8 function, const QByteArray &text, int partSize) const;
    QVector<QCanBusFrame> moveTo(const QByteArray &data);
    QVector<QCanBusFrame> bootVersion(const QByteArray &data);
    QVector<QCanBusFrame> prepareImage(const QByteArray &data);
    QVector<QCanBusFrame> imagePackage(const QByteArray &data);
    QVector<QCanBusFrame> checkImage(const QByteArray &data);
    QCanBusFrame recordAnswer(quint8 step, const QByteArray &data) const;
    QVector<QCanBusFrame> relayControl(const QByteArray &data);
    QVector<QCanBusFrame> readParameter(const QByteArray &data);
    QVector<QCanBusFrame> writeParameter(const QByteArray &data);
    QVector<QCanBusFrame> writeClock(const QByteArray &data);
    QVector<QCanBusFrame> readClock(const QByteArray &data);
    QVector<QCanBusFrame> readFirmware(const QByteArray &data);
    QVector<QCanBusFrame> readBatteryCode(const QByteArray &data);
    QVector<QCanBusFrame> readModelCode(const QByteArray &data);
    QVector<QCanBusFrame> writeBatteryCode(const QByteArray &data);
    QVector<QCanBusFrame> writeModelCode(const QByteArray &data);
    QVector<QCanBusFrame> writeCodePart(quint8 function, const QByteArray &data, QByteArray *code);
    QVector<QCanBusFrame> readEventCount(const QByteArray &data);
    QVector<QCanBusFrame> eventTransfer(const QByteArray &data);
    QVector<QCanBusFrame> clearEvents(const QByteArray &data);
    void seedHistory();
    void fillSignals();
    PackSnapshot snapshot() const;

    quint8 m_address;
    QRandomGenerator m_random;
    BatteryPhysics m_physics;
    FaultCycle m_faults;
    EventLog m_events;
    ImageReceiver m_image;
    RecordReceiver m_record;
    UpgradeFaults m_upgradeFaults;
    QDateTime m_clock;
    QDateTime m_manufactured;
    QHash<quint8, quint32> m_parameters;
    std::array<bool, RelayCount> m_relays{};
    QVector<double> m_values;
    quint8 m_life = 0;
    bool m_lifeFrozen = false;
    bool m_faultsHeld = false;
    bool m_corruptCrc = false;
    QByteArray m_bootVersion;
    QByteArray m_firmware;
    QByteArray m_batteryCode;
    QByteArray m_modelCode;
    // Six-frame code writes in progress: received bytes and parts.
    QByteArray m_codeBuffer;
    quint8 m_codeParts = 0;
    quint8 m_codeFunction = 0;
    int m_transferEvent = 0;
    int m_transferEnd = 0;
    int m_transferPart = 0;
};
