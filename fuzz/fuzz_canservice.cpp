// The CAN service's answer handlers and the history record assembly, fed
// any frame from any node: nothing is sent or started that nobody asked
// for, a clock is only ever a real date, every assembled history record is
// whole, and a record whose CRC is wrong never becomes a row.
#include "FuzzSupport.h"
#include "can/CanService.h"
#include "can/SignalValues.h"
#include "can/VciFunctions.h"
#include "history/HistoryEventModel.h"

#include <QAtomicInt>
#include <QtEndian>

#include <memory>

using FuzzSupport::require;

namespace {

QAtomicInt transmitted;

uint32_t VCI_CALL ok3(uint32_t, uint32_t, uint32_t)
{
    return 1;
}
uint32_t VCI_CALL ok2(uint32_t, uint32_t)
{
    return 1;
}
uint32_t VCI_CALL initCan(uint32_t, uint32_t, uint32_t, const VciInitConfig *)
{
    return 1;
}
uint32_t VCI_CALL boardInfo(uint32_t, uint32_t, VciBoardInfo *)
{
    return 1;
}
uint32_t VCI_CALL errInfo(uint32_t, uint32_t, uint32_t, VciErrorInfo *)
{
    return 0;
}
uint32_t VCI_CALL canStatus(uint32_t, uint32_t, uint32_t, VciChannelStatus *)
{
    return 1;
}
uint32_t VCI_CALL reference(uint32_t, uint32_t, uint32_t, uint32_t, void *)
{
    return 1;
}
uint32_t VCI_CALL receiveNum(uint32_t, uint32_t, uint32_t)
{
    return 0;
}
uint32_t VCI_CALL transmit(uint32_t, uint32_t, uint32_t, const VciFrame *, uint32_t count)
{
    transmitted.fetchAndAddOrdered(int(count));
    return count;
}
uint32_t VCI_CALL receive(uint32_t, uint32_t, uint32_t, VciFrame *, uint32_t, int32_t)
{
    return 0;
}

// An adapter that takes every command and never hears an answer.
VciFunctions silentAdapter()
{
    VciFunctions f;
    f.openDevice = ok3;
    f.closeDevice = ok2;
    f.initCan = initCan;
    f.readBoardInfo = boardInfo;
    f.readErrInfo = errInfo;
    f.readCanStatus = canStatus;
    f.getReference = reference;
    f.setReference = reference;
    f.getReceiveNum = receiveNum;
    f.clearBuffer = ok3;
    f.startCan = ok3;
    f.resetCan = ok3;
    f.transmit = transmit;
    f.receive = receive;
    return f;
}

// CRC-16/MODBUS bit by bit, apart from the model's table.
quint16 modbus(const QByteArray &bytes)
{
    quint16 crc = 0xFFFF;
    for (const char c : bytes) {
        crc ^= quint8(c);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? quint16((crc >> 1) ^ 0xA001) : quint16(crc >> 1);
    }
    return crc;
}

bool soundRecord(uchar slave, const QByteArray &record)
{
    if (record.size() != HistoryEventModel::RecordSize)
        return false;
    const quint16 crc = modbus(record.left(record.size() - 2));
    return quint8(record.at(record.size() - 2)) == (crc & 0xFF) &&
           quint8(record.at(record.size() - 1)) == crc >> 8 && quint8(record.at(7)) == slave;
}

struct Fixture
{
    Fixture() : functions(silentAdapter()), service(functions, &values)
    {
        renewModel();
        QObject::connect(&service, &CanService::newData, [this](uchar slave, const QByteArray &record) {
            require(record.size() == HistoryEventModel::RecordSize, "an assembled record is whole");
            if (slave == 0 && soundRecord(slave, record))
                ++soundRecords;
        });
    }

    // The model takes the events of slave 0 once a transfer was asked for;
    // the silent adapter lets that request time out, here. A new model now
    // and then keeps the rows of a long campaign from filling the memory.
    void renewModel()
    {
        model = std::make_unique<HistoryEventModel>(&service);
        model->OnStartRecording(0);
    }

    VciFunctions functions;
    SignalValues values;
    CanService service;
    std::unique_ptr<HistoryEventModel> model;
    int soundRecords = 0;
};

} // namespace

// Input: frames of [identifier, 4 bytes big-endian][length byte][data]; a
// set high bit of the length byte aims the identifier at slave 0's answers.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzSupport::ensureApplication();
    static Fixture fixture;
    CanService &service = fixture.service;
    if (fixture.model->rowCount() > 20000)
        fixture.renewModel();
    const int rowsBefore = fixture.model->rowCount();
    const int soundBefore = fixture.soundRecords;
    const int sentBefore = transmitted.loadAcquire();
    size_t at = 0;
    while (at + 5 <= size) {
        quint32 id = qFromBigEndian<quint32>(data + at);
        const int length = std::min<int>(data[at + 4] & 0x0F, 8);
        if (data[at + 4] & 0x80)
            id &= 0xFFFF0000u;
        at += 5;
        if (at + size_t(length) > size)
            break;
        const uchar slave = uchar(id & 0xFF);
        const QDateTime clockBefore =
            slave < CanService::SlaveCount ? service.slaveRecord(slave).deviceTime : QDateTime();
        // Straight to the service: the broadcasts' own path to the signal
        // catalogue would rightly start clock syncs for new batteries.
        service.OnNewCanFrame(ulong(id), QByteArray(reinterpret_cast<const char *>(data + at), length), 0);
        at += size_t(length);
        if (slave < CanService::SlaveCount) {
            const QDateTime clock = service.slaveRecord(slave).deviceTime;
            require(clock == clockBefore || clock.isValid(), "a clock is only ever a real date");
        }
    }
    require(service.upgradeState() == CanService::US_IDLE && !service.imageUpgradeRunning(),
            "no answer starts an upgrade");
    QCoreApplication::processEvents();
    require(transmitted.loadAcquire() == sentBefore, "an answer nobody asked for sends nothing");
    require(fixture.model->rowCount() - rowsBefore == fixture.soundRecords - soundBefore,
            "exactly the records with a good CRC become rows");
    return 0;
}
