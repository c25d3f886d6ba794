/*
 * Simulates one battery on the CAN bus. advance moves the clock, the pack physics and the fault
 * cycle, recording an event when a fault starts; broadcast fills the signal vector from physics,
 * faults, relays and clock and encodes one frame per broadcast key. handle decodes a request's
 * identifier and routes it through a code-to-handler table, handing the image upgrade to
 * ImageReceiver, while handleRecordUpgrade drives RecordReceiver. Event records leave in parts
 * through takeStreamFrames once eventTransfer has started a transfer, and moveTo changes the
 * address every later frame carries.
 */
#include "SimulatedBattery.h"

#include "SignalEncoder.h"

#include <QtEndian>

namespace {

constexpr quint8 HostAddress = 0x80;
constexpr quint8 RequestPriority = 0x18;
constexpr quint8 UpgradeFunction = 0xA5;
constexpr quint32 DeviceIdRequest = 0;
constexpr quint8 DeviceIdFunction = 0x00;
constexpr quint8 ClearEnergyIndex = 0xD2;
constexpr quint8 Done = 0x01;
constexpr quint8 Refused = 0x00;
constexpr quint8 TransferStart = 0x01;
constexpr quint8 TransferStop = 0x02;
constexpr quint8 TransferStopped = 0xFF;
constexpr int CodePartCount = 6;
constexpr int CodePartSize = 6;
constexpr int FirmwarePartSize = 7;
// Bits 0 to 5 set, one per code part received.
constexpr quint8 AllCodeParts = (1 << CodePartCount) - 1;
constexpr int MainRelay = 4;
constexpr int ChargeRelay = 1;
constexpr int DischargeRelay = 2;
constexpr int PrechargeRelay = 3;

QByteArray bytes(std::initializer_list<quint8> values)
{
    QByteArray data;
    for (const quint8 v : values)
        data.append(char(v));
    return data;
}

QByteArray bigEndian32(quint32 value)
{
    QByteArray data(4, '\0');
    qToBigEndian(value, data.data());
    return data;
}

// Cuts or zero-fills to exactly size bytes.
QByteArray padded(const QByteArray &text, int size)
{
    return text.left(size) + QByteArray(qMax(0, size - text.size()), '\0');
}

} // namespace

// The seed is mixed with the address, so batteries built from one seed still draw different
// numbers. The clock keeps its date and time fields but is taken as UTC.
SimulatedBattery::SimulatedBattery(quint8 address, quint32 seed, const QDateTime &clock,
                                   const QHash<quint8, quint32> &parameters)
    : m_address(address), m_random(seed ^ (0x9E3779B9u * (address + 1u))), m_physics(&m_random),
      m_faults(&m_random), m_clock(QDateTime(clock.date(), clock.time(), Qt::UTC)), m_parameters(parameters),
      m_values(SignalEncoder::SignalCount, 0.0)
{
    m_relays = {true, true, true, false, true};
    // Made 400 to 1499 days before the clock, as bounded excludes its upper limit.
    m_manufactured = m_clock.addDays(-int(m_random.bounded(400, 1500)));
    const QString made = m_manufactured.toString(QStringLiteral("yyMMdd"));
    m_firmware = padded(DefaultFirmware, FirmwareSize);
    // The code ends in the date made and 1000 + address as five digits, so address 3 gives 01003.
    m_batteryCode = padded(
        QStringLiteral("OVX48100%1%2").arg(made).arg(1000 + address, 5, 10, QLatin1Char('0')).toLatin1(),
        CodeSize);
    m_modelCode = padded("LFP-51.2V-100Ah", CodeSize);
    // Must run last: the seeded events take their snapshot from the physics and relays set up
    // above.
    seedHistory();
}

const QVector<SimulatedBattery::Request> &SimulatedBattery::requests()
{
    // Keyed by the function byte of the identifier.
    static const QVector<Request> table = {
        {0x10, &SimulatedBattery::relayControl},     {0xF1, &SimulatedBattery::readParameter},
        {0xF0, &SimulatedBattery::writeParameter},   {0x83, &SimulatedBattery::writeClock},
        {0xE0, &SimulatedBattery::readClock},        {0xE1, &SimulatedBattery::readFirmware},
        {0xE4, &SimulatedBattery::readBatteryCode},  {0xE5, &SimulatedBattery::readModelCode},
        {0xA0, &SimulatedBattery::writeBatteryCode}, {0xA1, &SimulatedBattery::writeModelCode},
        {0x44, &SimulatedBattery::readEventCount},   {0x45, &SimulatedBattery::eventTransfer},
        {0x46, &SimulatedBattery::clearEvents},
    };
    return table;
}

const QVector<SimulatedBattery::Request> &SimulatedBattery::upgradeRequests()
{
    // Keyed by the priority byte, as all upgrade requests share one function byte.
    static const QVector<Request> table = {
        {0x01, &SimulatedBattery::bootVersion},
        {0x02, &SimulatedBattery::prepareImage},
        {0x03, &SimulatedBattery::imagePackage},
        {0x04, &SimulatedBattery::checkImage},
    };
    return table;
}

QVector<QCanBusFrame> SimulatedBattery::dispatch(SimulatedBattery *battery, const QVector<Request> &table,
                                                 quint8 code, const QByteArray &data)
{
    // The first entry with the code wins; an unknown code answers nothing.
    for (const Request &entry : table) {
        if (entry.code == code)
            return (battery->*entry.handler)(data);
    }
    return {};
}

void SimulatedBattery::advance(qint64 ms)
{
    if (ms <= 0)
        return;
    m_clock = m_clock.addMSecs(ms);
    const bool main = m_relays[MainRelay];
    // Charging and discharging need the main relay closed as well as their own.
    m_physics.advance(ms, main && m_relays[ChargeRelay], main && m_relays[DischargeRelay]);
    // With faults held the fault cycle stands still.
    if (m_faultsHeld || !m_faults.advance(ms))
        return;
    recordEvent(m_faults.eventCode(), qint8(m_faults.level()));
    const int signal = m_faults.activeKind().signal;
    // A protection while current flows counts a relay protection for its direction; positive
    // current passes true.
    if (m_faults.level() == 2 && m_physics.current() != 0)
        m_physics.countRelayProtection(m_physics.current() > 0);
    if (signal == 16 || signal == 22) // cell or pack over-voltage
        m_physics.countOverVoltage();
}

QVector<QCanBusFrame> SimulatedBattery::broadcast()
{
    fillSignals();
    QVector<QCanBusFrame> frames;
    frames.reserve(SignalEncoder::frameKeys().size());
    for (const quint32 key : SignalEncoder::frameKeys()) {
        // The key fills the upper bits and the address the low byte: key 0x20080 from address 3
        // gives 0x2008003.
        QCanBusFrame frame((key << 8) | m_address, SignalEncoder::encode(key, m_values));
        frame.setExtendedFrameFormat(true);
        frames.append(frame);
    }
    // The counter goes up after encoding, so the first broadcast carries life 0.
    if (!m_lifeFrozen)
        ++m_life;
    return frames;
}

void SimulatedBattery::fillSignals()
{
    // Order matters: the fault cycle overwrites its signal after the physics, and the fixed
    // signals below come last.
    m_values.fill(0.0);
    m_physics.fillSignals(&m_values);
    m_faults.apply(&m_values);
    for (int relay = 0; relay < RelayCount; ++relay)
        m_values[57 + relay] = m_relays[size_t(relay)] ? 1 : 0;
    m_values[78] = m_life;
    const QDate date = m_clock.date();
    const QTime time = m_clock.time();
    // Whole years; the layout's offset of 2000 takes that off when encoding.
    m_values[79] = date.year();
    m_values[80] = date.month();
    m_values[81] = date.day();
    m_values[82] = time.hour();
    m_values[83] = time.minute();
    m_values[84] = time.second();
    m_values[88] = m_manufactured.date().year();
    m_values[89] = m_manufactured.date().month();
    m_values[90] = m_manufactured.date().day();
    m_values[91] = 1; // production lot
}

PackSnapshot SimulatedBattery::snapshot() const
{
    PackSnapshot pack = m_physics.snapshot();
    // Snapshot relay order is precharge, charge, discharge, main, unlike the indices of m_relays.
    pack.relays = {quint8(m_relays[PrechargeRelay]), quint8(m_relays[ChargeRelay]),
                   quint8(m_relays[DischargeRelay]), quint8(m_relays[MainRelay])};
    return pack;
}

void SimulatedBattery::recordEvent(quint8 faultCode, qint8 level)
{
    m_events.append(EventLog::payload(snapshot(), m_clock, m_address, faultCode, level));
}

void SimulatedBattery::seedHistory()
{
    // 6 to 24 events, starting twice as many days back, each 2 to under 60 hours after the last.
    const int count = 6 + int(m_random.bounded(19));
    QDateTime time = m_clock.addDays(-2 * count);
    for (int i = 0; i < count; ++i) {
        time = time.addSecs(m_random.bounded(2 * 3600, 60 * 3600));
        PackSnapshot pack = snapshot();
        // State of charge 15 to 94 %, current -60.0 to 49.9 A, cell voltages shifted by up to 5 mV
        // either way.
        pack.soc = 15 + m_random.bounded(80);
        pack.remainingAh = pack.soc * pack.soh / 100.0;
        pack.current = double(m_random.bounded(-600, 500)) / 10.0;
        for (int &mv : pack.cellMv)
            mv += m_random.bounded(-5, 6);
        // Kinds and levels come from the fault cycle's draws without raising anything.
        const int kind = m_faults.randomKind();
        const int level = m_faults.randomLevel(kind);
        const FaultKind &fault = FaultCycle::kinds().at(kind);
        const quint8 code = level == 2 ? fault.protectionCode : fault.alarmCode;
        m_events.append(EventLog::payload(pack, time, m_address, code, qint8(level)));
    }
}

QVector<QCanBusFrame> SimulatedBattery::handle(const QCanBusFrame &request)
{
    if (!request.isValid() || request.frameType() != QCanBusFrame::DataFrame)
        return {};
    const quint32 id = request.frameId();
    const QByteArray data = request.payload();
    // Identifier 0 is the address assignment, taken whatever address this battery has.
    if (id == DeviceIdRequest)
        return moveTo(data);
    // Identifier bytes from the top: priority, function, target address, source; 0x18F10380 reads
    // a parameter from battery 3.
    const quint8 priority = quint8(id >> 24);
    const quint8 function = quint8(id >> 16);
    if (quint8(id >> 8) != m_address || quint8(id) != HostAddress)
        return {};
    // Upgrade requests carry their step in the priority byte, so they skip the priority test
    // below.
    if (function == UpgradeFunction)
        return dispatch(this, upgradeRequests(), priority, data);
    if (priority != RequestPriority)
        return {};
    return dispatch(this, requests(), function, data);
}

QCanBusFrame SimulatedBattery::answer(quint8 function, const QByteArray &data) const
{
    // Target and source swap places relative to the request, so the host's address sits in the
    // target byte.
    const quint32 id = (quint32(RequestPriority) << 24) | (quint32(function) << 16) |
                       (quint32(HostAddress) << 8) | m_address;
    QCanBusFrame frame(id, padded(data, 8));
    frame.setExtendedFrameFormat(true);
    return frame;
}

QVector<QCanBusFrame> SimulatedBattery::textParts(quint8 function, const QByteArray &text, int partSize) const
{
    // Parts are numbered from 1 in the first byte; a 21-byte text in 7-byte parts gives three
    // frames, an empty text none.
    const int parts = (text.size() + partSize - 1) / partSize;
    QVector<QCanBusFrame> frames;
    for (int part = 0; part < parts; ++part)
        frames.append(answer(function, char(part + 1) + text.mid(part * partSize, partSize)));
    return frames;
}

QVector<QCanBusFrame> SimulatedBattery::moveTo(const QByteArray &data)
{
    // Addresses above MaxAddress are ignored without an answer.
    if (data.isEmpty() || quint8(data.at(0)) > MaxAddress)
        return {};
    m_address = quint8(data.at(0));
    // Answered from the new address, as answer reads m_address.
    return {answer(DeviceIdFunction, bytes({Done}))};
}

QVector<QCanBusFrame> SimulatedBattery::upgradeAnswer(quint8 top, const QByteArray &data) const
{
    // Empty answer data means nothing is due, so no frame goes out.
    if (data.isEmpty())
        return {};
    QCanBusFrame frame((quint32(top) << 24) | (quint32(UpgradeFunction) << 16) | (quint32(HostAddress) << 8) |
                           m_address,
                       padded(data, 8));
    frame.setExtendedFrameFormat(true);
    return {frame};
}

// Without a set boot version the answer echoes the one in the query.
QVector<QCanBusFrame> SimulatedBattery::bootVersion(const QByteArray &data)
{
    // The query carries 0xAA, 0x55 and the version the host looks for.
    const QByteArray version = m_bootVersion.isEmpty() ? data.mid(2, BootVersionSize) : m_bootVersion;
    switch (m_upgradeFaults.action(QStringLiteral("boot"))) {
    case UpgradeFaults::Action::Mute:
        return {};
    case UpgradeFaults::Action::Refuse:
        // A refusal keeps the answer's length, with zeros in place of the version.
        return upgradeAnswer(0x01, bytes({ImageReceiver::Rejected}) + QByteArray(BootVersionSize, '\0'));
    default:
        return upgradeAnswer(0x01, char(ImageReceiver::Accepted) + padded(version, BootVersionSize));
    }
}

QVector<QCanBusFrame> SimulatedBattery::prepareImage(const QByteArray &)
{
    switch (m_upgradeFaults.action(QStringLiteral("prepare"))) {
    case UpgradeFaults::Action::Mute:
        return {};
    case UpgradeFaults::Action::Refuse:
        return upgradeAnswer(0x02, bytes({0x31}));
    default:
        return upgradeAnswer(0x02, m_image.prepare());
    }
}

// A faulty package is not taken: no answer, or a negative one.
QVector<QCanBusFrame> SimulatedBattery::imagePackage(const QByteArray &data)
{
    // Only trailers are subject to faults; data frames always reach the receiver, and bytes 3 and
    // 4 of a trailer give its package number.
    const bool trailer = data.size() >= 5 && quint8(data.at(0)) == 0xFF;
    const int package = trailer ? qFromBigEndian<quint16>(data.constData() + 3) : -1;
    const UpgradeFaults::Action action = m_upgradeFaults.action(QStringLiteral("package"), package);
    // A muted or refused trailer never reaches the receiver, so the package is not taken and the
    // host has to resend it.
    if (trailer && action == UpgradeFaults::Action::Mute)
        return {};
    if (trailer && action == UpgradeFaults::Action::Refuse)
        return upgradeAnswer(0x03, bytes({ImageReceiver::Rejected}));
    return upgradeAnswer(0x03, m_image.packageFrame(data));
}

QVector<QCanBusFrame> SimulatedBattery::checkImage(const QByteArray &data)
{
    switch (m_upgradeFaults.action(QStringLiteral("check"))) {
    case UpgradeFaults::Action::Mute:
        return {};
    case UpgradeFaults::Action::Refuse:
        return upgradeAnswer(0x04, bytes({ImageReceiver::Rejected}));
    default:
        break;
    }
    const QByteArray answer = m_image.check(data);
    // Only an accepted check installs the image; a check before prepare or with a wrong CRC-32
    // leaves the firmware as it was.
    if (!answer.isEmpty() && quint8(answer.at(0)) == ImageReceiver::Accepted)
        installImage(m_image.header());
    return upgradeAnswer(0x04, answer);
}

QByteArray SimulatedBattery::bootVersion() const
{
    return m_bootVersion.isEmpty() ? QByteArray(DefaultBootVersion) : m_bootVersion;
}

void SimulatedBattery::installImage(const QByteArray &header)
{
    // The firmware text is read from the header right after the boot version bytes; a header no
    // longer than those changes nothing.
    if (header.size() > BootVersionSize)
        m_firmware = padded(header.mid(BootVersionSize, FirmwareSize), FirmwareSize);
}

QCanBusFrame SimulatedBattery::recordAnswer(quint8 step, const QByteArray &data) const
{
    // Record upgrade answers carry no priority byte: the step fills bits 16 to 23.
    QCanBusFrame frame((quint32(step) << 16) | (quint32(HostAddress) << 8) | m_address, padded(data, 8));
    frame.setExtendedFrameFormat(true);
    return frame;
}

QVector<QCanBusFrame> SimulatedBattery::handleRecordUpgrade(const QCanBusFrame &request)
{
    static const char *const names[] = {"", "boot", "inquire", "erase", "data", "finish"};
    const quint8 step = quint8(request.frameId() >> 16);
    if (step < 1 || step > 5)
        return {};
    const QByteArray data = request.payload();
    // Data frames are keyed by the number of lines completed before them, and only when they
    // contain a line end; other data frames ignore Mute and Refuse.
    const int line = step == 4 && data.contains('\n') ? m_record.lineCount() : -1;
    const UpgradeFaults::Action action = m_upgradeFaults.action(QLatin1String(names[step]), line);
    if (action == UpgradeFaults::Action::Mute && (step != 4 || line >= 0))
        return {};
    if (action == UpgradeFaults::Action::Refuse && (step != 4 || line >= 0))
        return {recordAnswer(step, RecordReceiver::refusal())};
    QByteArray answer;
    switch (step) {
    case 1:
        answer = m_record.requestBoot(bootVersion());
        break;
    case 2:
        answer = m_record.inquire(data);
        break;
    case 3:
        answer = m_record.erase();
        break;
    case 4:
        answer = m_record.data(data);
        break;
    default:
        answer = m_record.finish();
        // finish always answers two bytes, so at(0) is present.
        if (answer.at(0) == RecordReceiver::Accepted)
            installImage(m_record.header(ImageHeaderSize));
        break;
    }
    // Data frames that end no line get no answer.
    if (answer.isEmpty())
        return {};
    return {recordAnswer(step, answer)};
}

QVector<QCanBusFrame> SimulatedBattery::relayControl(const QByteArray &data)
{
    if (data.size() < 2 || quint8(data.at(0)) >= RelayCount)
        return {};
    const int relay = quint8(data.at(0));
    const bool on = data.at(1) != 0;
    m_relays[size_t(relay)] = on;
    // Switching relay 0 also switches the main relay to the same state.
    if (relay == 0)
        m_relays[MainRelay] = on;
    return {};
}

QVector<QCanBusFrame> SimulatedBattery::readParameter(const QByteArray &data)
{
    if (data.isEmpty())
        return {};
    const quint8 index = quint8(data.at(0));
    // An index never written reads as 0.
    return {answer(0xF1, char(index) + bigEndian32(m_parameters.value(index)))};
}

QVector<QCanBusFrame> SimulatedBattery::writeParameter(const QByteArray &data)
{
    if (data.size() < 5)
        return {};
    const quint8 index = quint8(data.at(0));
    // This index clears the physics' energy and is not stored.
    if (index == ClearEnergyIndex)
        m_physics.clearEnergy();
    else
        m_parameters.insert(index, qFromBigEndian<quint32>(data.constData() + 1));
    return {answer(0xF0, bytes({index, Done}))};
}

QVector<QCanBusFrame> SimulatedBattery::writeClock(const QByteArray &data)
{
    if (data.size() < 6)
        return {};
    // Years are sent as an offset from 2000; an impossible date or time, such as month 13, is
    // refused and leaves the clock alone.
    const QDate date(2000 + quint8(data.at(0)), quint8(data.at(1)), quint8(data.at(2)));
    const QTime time(quint8(data.at(3)), quint8(data.at(4)), quint8(data.at(5)));
    if (!date.isValid() || !time.isValid())
        return {answer(0x83, bytes({Refused}))};
    m_clock = QDateTime(date, time, Qt::UTC);
    return {answer(0x83, bytes({Done}))};
}

QVector<QCanBusFrame> SimulatedBattery::readClock(const QByteArray &)
{
    const QDate date = m_clock.date();
    const QTime time = m_clock.time();
    return {answer(0xE0, bytes({Done, quint8(date.year() - 2000), quint8(date.month()), quint8(date.day()),
                                quint8(time.hour()), quint8(time.minute()), quint8(time.second())}))};
}

QVector<QCanBusFrame> SimulatedBattery::readFirmware(const QByteArray &)
{
    // Padded to three parts, so the firmware always goes out as three frames.
    return textParts(0xE1, padded(m_firmware, 3 * FirmwarePartSize), FirmwarePartSize);
}

QVector<QCanBusFrame> SimulatedBattery::readBatteryCode(const QByteArray &)
{
    // Six frames of six bytes each, whatever the code's length.
    return textParts(0xE4, padded(m_batteryCode, CodePartCount * CodePartSize), CodePartSize);
}

QVector<QCanBusFrame> SimulatedBattery::readModelCode(const QByteArray &)
{
    return textParts(0xE5, padded(m_modelCode, CodePartCount * CodePartSize), CodePartSize);
}

QVector<QCanBusFrame> SimulatedBattery::writeBatteryCode(const QByteArray &data)
{
    return writeCodePart(0xA0, data, &m_batteryCode);
}

QVector<QCanBusFrame> SimulatedBattery::writeModelCode(const QByteArray &data)
{
    return writeCodePart(0xA1, data, &m_modelCode);
}

QVector<QCanBusFrame> SimulatedBattery::writeCodePart(quint8 function, const QByteArray &data,
                                                      QByteArray *code)
{
    const int part = data.isEmpty() ? 0 : quint8(data.at(0));
    if (data.size() < 2 || part < 1 || part > CodePartCount)
        return {};
    // Part 1 starts a write; a part of the other code's write starts over too.
    if (part == 1 || function != m_codeFunction) {
        m_codeBuffer = QByteArray(CodePartCount * CodePartSize, '\0');
        m_codeParts = 0;
        m_codeFunction = function;
    }
    // A part shorter than six bytes leaves the rest of its slot as it was.
    const QByteArray chunk = data.mid(1, CodePartSize);
    m_codeBuffer.replace((part - 1) * CodePartSize, chunk.size(), chunk);
    m_codeParts |= quint8(1 << (part - 1));
    // Only part 6 is answered.
    if (part < CodePartCount)
        return {};
    // Parts 1, 2, 3, 5 and 6 give mask 0b110111, not 0b111111, so the write is refused and the
    // code kept.
    const bool complete = m_codeParts == AllCodeParts;
    if (complete)
        *code = m_codeBuffer.left(CodeSize);
    m_codeParts = 0;
    return {answer(function, bytes({complete ? Done : Refused}))};
}

QVector<QCanBusFrame> SimulatedBattery::readEventCount(const QByteArray &)
{
    return {answer(0x44, bigEndian32(quint32(m_events.count())))};
}

QVector<QCanBusFrame> SimulatedBattery::eventTransfer(const QByteArray &data)
{
    if (data.size() < 2)
        return {};
    // Start only sets the range; its frames come from takeStreamFrames.
    if (quint8(data.at(1)) == TransferStart) {
        m_transferEvent = 0;
        m_transferEnd = m_events.count();
        m_transferPart = 0;
        return {};
    }
    if (quint8(data.at(1)) == TransferStop) {
        m_transferEvent = m_transferEnd = 0;
        return {answer(0x45, bytes({TransferStopped}))};
    }
    return {};
}

QVector<QCanBusFrame> SimulatedBattery::clearEvents(const QByteArray &)
{
    m_events.clear();
    // Clearing also ends a transfer in progress.
    m_transferEvent = m_transferEnd = 0;
    return {answer(0x46, bytes({Done}))};
}

QVector<QCanBusFrame> SimulatedBattery::takeStreamFrames(int max)
{
    QVector<QCanBusFrame> frames;
    // At most max frames per call; m_transferPart carries over, so one event may be split between
    // calls.
    while (isStreaming() && frames.size() < max) {
        if (m_transferEvent >= m_events.count()) { // the log shrank meanwhile
            m_transferEvent = m_transferEnd = 0;
            break;
        }
        const QByteArray record = m_events.record(m_transferEvent, m_address, m_corruptCrc);
        frames.append(answer(0x45, EventLog::part(record, m_transferPart)));
        // After the last of EventLog::PartCount parts the next event begins.
        if (++m_transferPart == EventLog::PartCount) {
            m_transferPart = 0;
            ++m_transferEvent;
        }
    }
    return frames;
}
