/*
 * Drives CanDevice against the scripted FakeVci function table and checks the exact adapter calls
 * it makes: opening per device type, filter re-initialisation, single and batched transmission,
 * the receive poll and its error handling, and closing. Each test starts from a reset double and
 * an empty log capture (init). Many tests open and then reset again, so only the calls after
 * opening are compared. Polling runs on a timer in the event loop, so received frames and later
 * polls are awaited with the QTRY macros. The last tests load adapter libraries through VciLibrary
 * instead of using the double.
 */
#include "FakeVci.h"
#include "LogCapture.h"
#include "can/CanDevice.h"
#include "can/VciLibrary.h"
#include "logging/Log.h"

#include <QLibraryInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

using namespace Logging;

namespace {

// Expected commands for a card that takes a register pair: OpenDevice on type and index, InitCAN
// on the channel with code 0, mask ffffffff, filter 1 and the two timing bytes as lowercase hex,
// then ClearBuffer and StartCAN. For example, openCalls(4, 2, 1, "80", "b6") opens "4,2" and runs
// the other three calls on "4,2,1".
QStringList openCalls(int type, int index, int channel, const QString &t0, const QString &t1)
{
    const QString dev = QStringLiteral("%1,%2").arg(type).arg(index);
    const QString ch = QStringLiteral("%1,%2,%3").arg(type).arg(index).arg(channel);
    return {
        QStringLiteral("OpenDevice(%1,0)").arg(dev),
        QStringLiteral("InitCAN(%1,code=00000000,mask=ffffffff,filter=1,t0=%2,t1=%3,mode=0)").arg(ch, t0, t1),
        QStringLiteral("ClearBuffer(%1)").arg(ch), QStringLiteral("StartCAN(%1)").arg(ch)};
}

// Expected commands for types that take a timing word. The word goes to SetReference before
// InitCAN, InitCAN's timing bytes stay 00, and index and channel are always 0 here.
QStringList wordCalls(int type, const QString &word)
{
    const QString ch = QStringLiteral("%1,0,0").arg(type);
    return {QStringLiteral("OpenDevice(%1,0,0)").arg(type),
            QStringLiteral("SetReference(%1,0,word=%2)").arg(ch, word),
            QStringLiteral("InitCAN(%1,code=00000000,mask=ffffffff,filter=1,t0=00,t1=00,mode=0)").arg(ch),
            QStringLiteral("ClearBuffer(%1)").arg(ch), QStringLiteral("StartCAN(%1)").arg(ch)};
}

// Fills all eight payload bytes with firstByte, firstByte+1 and so on, whatever the length field
// says, so a test can see whether the device cuts data to the length. For example, firstByte 0x11
// gives bytes 11 to 18.
VciFrame frame(uint32_t id, uint8_t length, uint8_t firstByte, uint32_t timestamp)
{
    VciFrame f = {};
    f.identifier = id;
    f.extended = 1;
    f.length = length;
    f.timestamp = timestamp;
    for (int i = 0; i < 8; ++i)
        f.payload[i] = static_cast<uint8_t>(firstByte + i);
    return f;
}

} // namespace

class TestCanDevice : public QObject
{
    Q_OBJECT

private:
    // One capture for the whole test object; init clears it, so each test function sees only its
    // own lines.
    LogCapture mLog;
    // The double is one per process, so every test shares it and init resets it.
    FakeVci &mVci = FakeVci::instance();

    QStringList logLines(int level) const { return mLog.lines(level); }
    int logCount() const { return mLog.count(); }

private slots:
    // Trace level lets debug lines reach the capture; the re-initialisation success check depends
    // on one.
    void initTestCase() { Logger::instance().setLevel(TraceLevel); }
    void init()
    {
        mVci.reset();
        mLog.clear();
    }

    // Type 18 gets no open, init or timing calls, only clear and start. The unknown rate 300 falls
    // back to the pair 00/1c, as in the BusTiming table.
    void opensWithBusTimingOfItsType_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("channel");
        QTest::addColumn<int>("baud");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("type 3, 500 kbit/s: default pair")
            << 3 << 0 << 0 << 500 << openCalls(3, 0, 0, "00", "1c");
        QTest::newRow("type 3, 250 kbit/s") << 3 << 0 << 0 << 250 << openCalls(3, 0, 0, "01", "1c");
        QTest::newRow("type 4, 666 kbit/s, index 2, channel 1")
            << 4 << 2 << 1 << 666 << openCalls(4, 2, 1, "80", "b6");
        QTest::newRow("type 4, 5 kbit/s") << 4 << 0 << 0 << 5 << openCalls(4, 0, 0, "bf", "ff");
        QTest::newRow("type 4, unknown 300 kbit/s") << 4 << 0 << 0 << 300 << openCalls(4, 0, 0, "00", "1c");
        QTest::newRow("type 20, 500 kbit/s") << 20 << 0 << 0 << 500 << wordCalls(20, "00060007");
        QTest::newRow("type 20, 250 kbit/s: default word")
            << 20 << 0 << 0 << 250 << wordCalls(20, "001c0008");
        QTest::newRow("type 21, 20 kbit/s") << 21 << 0 << 0 << 20 << wordCalls(21, "000160b3");
        QTest::newRow("type 21, 1000 kbit/s") << 21 << 0 << 0 << 1000 << wordCalls(21, "00060003");
        QTest::newRow("type 18: only cleared and started")
            << 18 << 0 << 0 << 250 << QStringList{"ClearBuffer(18,0,0)", "StartCAN(18,0,0)"};
    }
    // commands() leaves out the receive poll, so the comparison holds even if the poll timer has
    // already run after open.
    void opensWithBusTimingOfItsType()
    {
        QFETCH(int, type);
        QFETCH(int, index);
        QFETCH(int, channel);
        QFETCH(int, baud);
        QFETCH(QStringList, expected);
        CanDevice device(FakeVci::functions());
        QCOMPARE(device.open(type, index, true, channel, baud), 0);
        QCOMPARE(mVci.commands(), expected);
        QVERIFY(device.isPolling());
        QVERIFY(logLines(WarnLevel).isEmpty() && logLines(ErrorLevel).isEmpty());
    }

    // code is what setFilter returns afterwards: -1 when opening failed, -2 or -3 when a later
    // step failed. opened says whether the adapter is left open, so close must call CloseDevice.
    // The same message goes to warn or error level depending on the type and the step.
    void failuresOfInitGiveTheirCodes_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("failing");
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("opened");
        QTest::newRow("type 3 open") << 3 << "OpenDevice" << -1 << int(WarnLevel)
                                     << "CanDevice::init: failed to open can card." << false;
        QTest::newRow("type 21 open") << 21 << "OpenDevice" << -1 << int(ErrorLevel)
                                      << "CanDevice::init: failed to open can card." << false;
        QTest::newRow("type 4 init") << 4 << "InitCAN" << -2 << int(WarnLevel)
                                     << "CanDevice::init: failed to init can device." << true;
        QTest::newRow("type 20 reference")
            << 20 << "SetReference" << -2 << int(WarnLevel)
            << "CanDevice::init: failed to set reference for DUOBUS_E/2E." << true;
        QTest::newRow("type 20 init") << 20 << "InitCAN" << -3 << int(WarnLevel)
                                      << "CanDevice::init: failed to init can device." << true;
        QTest::newRow("type 3 start") << 3 << "StartCAN" << -3 << int(ErrorLevel)
                                      << "CanDevice::init: failed to start can device." << true;
        QTest::newRow("type 18 start") << 18 << "StartCAN" << -3 << int(ErrorLevel)
                                       << "CanDevice::init: failed to start can device." << false;
    }
    void failuresOfInitGiveTheirCodes()
    {
        QFETCH(int, type);
        QFETCH(QString, failing);
        QFETCH(int, code);
        QFETCH(int, level);
        QFETCH(QString, line);
        QFETCH(bool, opened);
        CanDevice device(FakeVci::functions());
        // Two failing results: one for open and one for the re-initialisation that setFilter runs
        // below, so both fail the same way.
        mVci.script(failing, {0, 0});
        // open reports -1 whichever step failed; the step's own code only comes back from
        // setFilter.
        QCOMPARE(device.open(type, 0, true, 0, 250), -1);
        QVERIFY(!device.isPolling());
        QCOMPARE(device.isOpened(), opened);
        QCOMPARE(logLines(level), QStringList{line});
        // setFilter hands back the code of init itself.
        QCOMPARE(device.setFilter(0, 0xFFFFFFFF), code);
        QVERIFY(!device.isPolling());
        // A failure after the adapter was opened still closes it.
        mVci.reset();
        device.close();
        QCOMPARE(mVci.count("CloseDevice"), opened ? 1 : 0);
    }

    // The timing bytes stay those of the rate given to open: 250 kbit/s gives 01/1c.
    void setFilterFillsTheInitRecord()
    {
        CanDevice device(FakeVci::functions());
        QCOMPARE(device.open(4, 0, true, 0, 250), 0);
        mVci.reset();
        QCOMPARE(device.setFilter(0x18F00000, 0x00FFFFFF, 0x102), 0);
        QCOMPARE(mVci.commands().at(1), "OpenDevice(4,0,0)");
        QCOMPARE(mVci.commands().at(2),
                 "InitCAN(4,0,0,code=18f00000,mask=00ffffff,filter=2,t0=01,t1=1c,mode=0)");
        // Re-initialising closes the open adapter first.
        QCOMPARE(mVci.commands().first(), "CloseDevice(4,0)");
    }

    // Each row expects one Transmit with n=1. ext follows the extended flag passed to open, and
    // len is the data size, from 0 to 8.
    void transmitBuildsOneFrame_data()
    {
        QTest::addColumn<bool>("extended");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("expected");
        QTest::newRow("extended, 3 bytes")
            << true << QByteArray("\x01\x02\x03", 3)
            << "Transmit(4,0,0,id=18f10380,ext=1,rtr=0,mode=0,len=3,data=01 02 03,n=1)";
        QTest::newRow("standard, empty")
            << false << QByteArray() << "Transmit(4,0,0,id=18f10380,ext=0,rtr=0,mode=0,len=0,data=,n=1)";
        QTest::newRow("8 bytes")
            << true << QByteArray("\xaa\x55\x01\x02\x03\x04\x05\xff", 8)
            << "Transmit(4,0,0,id=18f10380,ext=1,rtr=0,mode=0,len=8,data=aa 55 01 02 03 04 05 "
               "ff,n=1)";
    }
    void transmitBuildsOneFrame()
    {
        QFETCH(bool, extended);
        QFETCH(QByteArray, data);
        QFETCH(QString, expected);
        CanDevice device(FakeVci::functions());
        QCOMPARE(device.open(4, 0, extended, 0, 250), 0);
        mVci.reset();
        device.writeData(0x18F10380, data);
        QCOMPARE(mVci.commands(), QStringList{expected});
    }

    // Nine bytes do not fit one frame. Nothing is transmitted and exactly one warning is logged.
    void dataLongerThanEightBytesIsRefused()
    {
        CanDevice device(FakeVci::functions());
        QCOMPARE(device.open(4, 0, true, 0, 250), 0);
        mVci.reset();
        device.writeData(0x18F10380, QByteArray(9, '\x01'));
        QCOMPARE(mVci.count("Transmit"), 0);
        QCOMPARE(logLines(WarnLevel).size(), 1);
    }

    // A package of the image upgrade goes to the adapter in one call.
    void framesGoOutInOneCall()
    {
        CanDevice device(FakeVci::functions());
        QCOMPARE(device.open(4, 0, true, 0, 250), 0);
        mVci.reset();
        // Both frames share the identifier but keep their own lengths, 2 and 1, and go out in the
        // order given.
        device.writeFrames(0x03A50380, {QByteArray("\x00\x01", 2), QByteArray("\xff", 1)});
        QCOMPARE(mVci.count("Transmit"), 1);
        QCOMPARE(mVci.transmitted(), (QStringList{"03a50380: 00 01", "03a50380: ff"}));
        mVci.reset();
        // A single oversized frame refuses the whole batch, so not even the valid first frame is
        // sent.
        device.writeFrames(0x03A50380, {QByteArray(2, '\0'), QByteArray(9, '\1')});
        QCOMPARE(mVci.count("Transmit"), 0);
        QCOMPARE(logLines(WarnLevel).size(), 1);
    }

    // Writing before open and after close must make no adapter call and log nothing.
    void writeDataWhileClosedSendsNothing()
    {
        CanDevice device(FakeVci::functions());
        device.writeData(0x18F10380, QByteArray("\x01", 1));
        QCOMPARE(device.open(4, 0, true, 0, 250), 0);
        device.close();
        mVci.reset();
        device.writeData(0x18F10380, QByteArray("\x01", 1));
        // calls() includes the receive polls, so an empty list also shows that close stopped the
        // polling.
        QCOMPARE(mVci.calls(), QStringList());
        QCOMPARE(logCount(), 0);
        QVERIFY(!device.isPolling());
    }

    // A Transmit result of 0 is a failure. The device then closes and reopens with the timing it
    // was opened with. It logs success at debug level or, if the reopen fails, the init error and
    // a reset-failed error.
    void failedTransmitReinitialises_data()
    {
        QTest::addColumn<bool>("reinitWorks");
        QTest::newRow("re-initialisation works") << true;
        QTest::newRow("re-initialisation fails") << false;
    }
    void failedTransmitReinitialises()
    {
        QFETCH(bool, reinitWorks);
        CanDevice device(FakeVci::functions());
        QCOMPARE(device.open(4, 0, true, 0, 250), 0);
        mVci.reset();
        mVci.script("Transmit", {0});
        if (!reinitWorks)
            mVci.script("StartCAN", {0});
        device.writeData(0x18F10380, QByteArray("\x01", 1));

        QStringList expected{"Transmit(4,0,0,id=18f10380,ext=1,rtr=0,mode=0,len=1,data=01,n=1)",
                             "CloseDevice(4,0)"};
        expected << openCalls(4, 0, 0, "01", "1c");
        QCOMPARE(mVci.commands(), expected);
        QCOMPARE(logLines(WarnLevel),
                 QStringList{"CanDevice::writeData: failed to transmit, going to reset can..."});
        if (reinitWorks) {
            QCOMPARE(logLines(DebugLevel), QStringList{"CanDevice::writeData: reset can success."});
        } else {
            QCOMPARE(logLines(ErrorLevel), QStringList({"CanDevice::init: failed to start can device.",
                                                        "CanDevice::writeData: reset can failed."}));
        }
        // Either way the device keeps polling the adapter.
        QVERIFY(device.isPolling());
        // Whether or not the reopen worked, more Receive calls must follow; at least three more
        // are awaited.
        const int polls = mVci.count("Receive");
        QTRY_VERIFY(mVci.count("Receive") > polls + 2);
    }

    // Receivers tell short frames from full ones by the length alone; a
    // remote frame carries no data and is not handed on.
    void framesArriveWithTheirRealLength_data()
    {
        // A length of 15 is capped at the 8 payload bytes. An empty data frame must give an empty
        // but non-null QByteArray, which is checked below.
        QTest::addColumn<int>("length");
        QTest::addColumn<bool>("remote");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("3 bytes") << 3 << false << QByteArray::fromHex("111213");
        QTest::newRow("empty") << 0 << false << QByteArray("");
        QTest::newRow("8 bytes") << 8 << false << QByteArray::fromHex("1112131415161718");
        QTest::newRow("length beyond the payload: 8")
            << 15 << false << QByteArray::fromHex("1112131415161718");
        QTest::newRow("remote, length 8") << 8 << true << QByteArray();
    }
    void framesArriveWithTheirRealLength()
    {
        QFETCH(int, length);
        QFETCH(bool, remote);
        QFETCH(QByteArray, expected);
        CanDevice device(FakeVci::functions());
        QSignalSpy spy(&device, &CanDevice::newData);
        // The payload holds 11 to 18 whatever its length field says, so a wrong cut shows in the
        // compared bytes.
        VciFrame first = frame(0x02008003, uint8_t(length), 0x11, 4242);
        first.remote = remote ? 1 : 0;
        // The batch is queued before open, so the first poll delivers both frames. The second
        // frame shows that handling goes on past a remote one.
        mVci.queueBatch({first, frame(0x18F18003, 2, 0x21, 4243)});
        QCOMPARE(device.open(4, 0, true, 0, 250), 0);
        // A remote first frame is not handed on, so only the second frame's signal arrives.
        QTRY_COMPARE(spy.count(), remote ? 1 : 2);
        if (!remote) {
            QCOMPARE(spy.at(0).at(0).value<ulong>(), 0x02008003ul);
            QCOMPARE(spy.at(0).at(1).toByteArray(), expected);
            QVERIFY(!spy.at(0).at(1).toByteArray().isNull());
            QCOMPARE(spy.at(0).at(2).value<ulong>(), 4242ul);
        }
        QCOMPARE(spy.last().at(1).toByteArray(), QByteArray::fromHex("2122"));
        // Each poll asks for at most 100 frames and does not wait.
        QVERIFY(mVci.calls().contains("Receive(4,0,0,cap=100,wait=0)"));
    }

    // One poll's frames go out together in the adapter's order; newData
    // still carries each of them singly.
    void pollGivesOneBatch()
    {
        CanDevice device(FakeVci::functions());
        QSignalSpy batches(&device, &CanDevice::newFrames);
        QSignalSpy singles(&device, &CanDevice::newData);
        VciFrame remote = frame(0x18F18003, 8, 0x40, 2);
        remote.remote = 1;
        // Four frames, one of them remote: the batch must hold the other three in the adapter's
        // order.
        mVci.queueBatch({frame(0x02008003, 8, 0x10, 1), remote, frame(0x18F18003, 5, 0x20, 3),
                         frame(0x02008004, 0, 0x30, 4)});
        QCOMPARE(device.open(4, 0, true, 0, 250), 0);
        QTRY_COMPARE(batches.count(), 1);
        const CanFrameBatch frames = batches.at(0).at(0).value<CanFrameBatch>();
        QCOMPARE(frames.size(), 3);
        QStringList seen;
        for (const CanFrame &f : frames)
            seen << QStringLiteral("%1 %2 %3")
                        .arg(f.id, 0, 16)
                        .arg(QString(f.bytes().toHex()))
                        .arg(f.timeStamp);
        // Each entry is the identifier, the payload in hex and the timestamp. The zero-length
        // frame leaves the middle field empty, hence the double space.
        QCOMPARE(seen, QStringList({"2008003 1011121314151617 1", "18f18003 2021222324 3", "2008004  4"}));
        QCOMPARE(singles.count(), 3);
        QCOMPARE(singles.at(1).at(1).toByteArray(), frames.at(1).bytes());
        // Gives the poll timer time for several more empty polls.
        QTest::qWait(20);
        QCOMPARE(batches.count(), 1); // empty polls send nothing
    }

    void pollsInBatchesOfAHundred()
    {
        CanDevice device(FakeVci::functions());
        QSignalSpy spy(&device, &CanDevice::newData);
        QVector<VciFrame> frames;
        // Identifier and timestamp both equal the frame's position, so the delivery order can be
        // checked one frame at a time.
        for (uint32_t i = 0; i < 250; ++i)
            frames << frame(i, 8, 0, i);
        mVci.queueBatch(frames);
        QCOMPARE(device.open(4, 0, true, 0, 250), 0);
        QTRY_COMPARE(spy.count(), 250);
        for (int i = 0; i < 250; ++i)
            QCOMPARE(spy.at(i).at(0).value<ulong>(), ulong(i));
        // 100 + 100 + 50: three polls delivered them.
        const QStringList calls = mVci.calls().filter(QRegularExpression("^Receive"));
        // Starts from the first poll with the device's arguments and checks that the next two
        // polls follow it with the same capacity.
        const int firstPoll = calls.indexOf("Receive(4,0,0,cap=100,wait=0)");
        QCOMPARE(calls.mid(firstPoll, 3),
                 QStringList({"Receive(4,0,0,cap=100,wait=0)", "Receive(4,0,0,cap=100,wait=0)",
                              "Receive(4,0,0,cap=100,wait=0)"}));
    }

    // A flooded bus never gives an empty poll: the adapter's queue overflow
    // is read while full batches keep coming, logged once when it starts
    // and summed up when the queue is drained, and no reason to reset.
    void queueOverflowIsLoggedWhileFramesKeepComing()
    {
        CanDevice device(FakeVci::functions());
        QSignalSpy spy(&device, &CanDevice::newFrames);
        QCOMPARE(device.open(4, 0, true, 0, 250), 0);
        mVci.reset();
        // Four full batches and then a partial one keep every poll full until the fifth. The two
        // overflow reports carry 70 and 0x010000 lost frames, so the summary gives 70 + 65536 =
        // 65606.
        const QVector<VciFrame> full(100, frame(0x18F18003, 8, 0, 0));
        for (int i = 0; i < 4; ++i)
            mVci.queueBatch(full);
        mVci.queueBatch(full.mid(0, 10));
        mVci.queueError(0x2000, 70);
        mVci.queueError(0x2000, 0x010000);
        QTRY_COMPARE(spy.count(), 5);
        // Extra time, so that a reset triggered by the overflow would show in the StartCAN count.
        QTest::qWait(50);
        QCOMPARE(logLines(WarnLevel),
                 QStringList({"CanDevice: adapter receive queue overflowed, 70 frames lost.",
                              "CanDevice: adapter receive queue overflow over, 65606 frames lost in all."}));
        // StartCAN was not called since the reset, so the overflow led to no re-initialisation.
        QCOMPARE(mVci.count("StartCAN"), 0);
        QVERIFY(device.isPolling());
    }

    void receiveErrorReinitialises()
    {
        CanDevice device(FakeVci::functions());
        QCOMPARE(device.open(4, 0, true, 0, 250), 0);
        mVci.reset();
        // Unlike the overflow code, this one makes the device close and reopen. Its code is logged
        // in decimal: 0x4000 is 16384.
        mVci.queueError(0x4000);
        QTRY_VERIFY(mVci.count("StartCAN") == 1);
        QCOMPARE(logLines(WarnLevel), QStringList{"OnTimeout: read error: 16384, going to reset can."});
        QCOMPARE(mVci.commands().mid(0, 2), QStringList({"CloseDevice(4,0)", "OpenDevice(4,0,0)"}));
        QVERIFY(device.isPolling());
    }

    // An error that never clears: the reopen attempts back off instead of
    // coming on every 5 ms poll, and each attempt logs one warning. Some
    // adapters report it once per attempt, so that polls in between look
    // clean.
    void persistentReceiveErrorBacksOff_data()
    {
        QTest::addColumn<bool>("everyPoll");
        QTest::newRow("reported on every poll") << true;
        QTest::newRow("reported on every other poll") << false;
    }
    void persistentReceiveErrorBacksOff()
    {
        QFETCH(bool, everyPoll);
        CanDevice device(FakeVci::functions());
        QCOMPARE(device.open(4, 0, true, 0, 250), 0);
        mVci.reset();
        // Either every VCI_ReadErrInfo reports 0x4000, or 500 pairs alternate the code with 0, so
        // every other poll looks clean.
        if (everyPoll) {
            mVci.setPersistentError(0x4000);
        } else {
            for (int i = 0; i < 500; ++i) {
                mVci.queueError(0x4000);
                mVci.queueError(0);
            }
        }
        // In one second the number of reopens must stay between 4 and 12, far fewer than one per
        // poll, while polls still outnumber reopens more than threefold. Each reopen logs exactly
        // one warning.
        QTest::qWait(1000);
        const int reopens = mVci.count("StartCAN");
        QVERIFY2(reopens >= 4 && reopens <= 12, qPrintable(QString::number(reopens)));
        QVERIFY(mVci.count("Receive") > 3 * reopens);
        QCOMPARE(logLines(WarnLevel).size(), reopens);
        QVERIFY(device.isPolling());

        // Once the error is gone (the one seen last is still acted on) and
        // a poll comes back clean, a new error is dealt with at once.
        mVci.clearErrors();
        // Three times 1280 ms gives any pending back-off time to run out. At most one more reopen
        // may come, for the error already seen.
        QTest::qWait(3 * 1280);
        const int settled = mVci.count("StartCAN");
        QVERIFY(settled <= reopens + 1);
        // A fresh error after clean polls must cause a reopen within 500 ms, so the back-off no
        // longer holds it up.
        mVci.queueError(0x0800);
        QTRY_COMPARE_WITH_TIMEOUT(mVci.count("StartCAN"), settled + 1, 500);
        QCOMPARE(logLines(WarnLevel).last(), "OnTimeout: read error: 2048, going to reset can.");
    }

    void destructorCloses()
    {
        {
            CanDevice device(FakeVci::functions());
            QCOMPARE(device.open(3, 1, true, 0, 250), 0);
            mVci.reset();
        }
        // After the reset, the only command left from destruction is CloseDevice with type and
        // index.
        QCOMPARE(mVci.commands(), QStringList{"CloseDevice(3,1)"});
    }

    void runsInAWorkerThread()
    {
        QThread worker;
        // The device is created without a parent so it can be moved to the worker thread. The
        // lambda's context is the test object, so received is only touched in the main thread.
        auto *device = new CanDevice(FakeVci::functions());
        device->moveToThread(&worker);
        worker.start();
        QList<QVariantList> received;
        connect(device, &CanDevice::newData, this, [&received](ulong id, QByteArray data, ulong stamp) {
            received << QVariantList{qulonglong(id), data, qulonglong(stamp)};
        });

        int result = -1;
        // A blocking queued call runs open in the worker thread and still hands its return value
        // back here.
        QVERIFY(QMetaObject::invokeMethod(device, "open", Qt::BlockingQueuedConnection,
                                          Q_RETURN_ARG(int, result), Q_ARG(int, 20), Q_ARG(int, 0),
                                          Q_ARG(bool, true), Q_ARG(int, 0), Q_ARG(int, 250)));
        QCOMPARE(result, 0);
        mVci.queueBatch({frame(0x18F18003, 8, 1, 7)});
        QTRY_COMPARE(received.size(), 1);
        QCOMPARE(received.first(), (QVariantList{qulonglong(0x18F18003),
                                                 QByteArray::fromHex("0102030405060708"), qulonglong(7)}));

        QVERIFY(QMetaObject::invokeMethod(device, "writeData", Qt::QueuedConnection, Q_ARG(ulong, 0x18F10380),
                                          Q_ARG(QByteArray, QByteArray("\x05", 1))));
        QTRY_COMPARE(mVci.count("Transmit"), 1);
        QVERIFY(QMetaObject::invokeMethod(device, "close", Qt::BlockingQueuedConnection));
        QCOMPARE(mVci.count("CloseDevice"), 1);

        // The device lives in the worker thread, so it is deleted through deleteLater when that
        // thread finishes.
        QObject::connect(&worker, &QThread::finished, device, &QObject::deleteLater);
        worker.quit();
        QVERIFY(worker.wait(5000));
    }

    void missingLibraryFailsOpen()
    {
        QTemporaryDir empty;
        // A library name that is not in an empty directory fails to load and logs one error.
        VciLibrary missing(QStringLiteral("no-such-adapter"), empty.path());
        QVERIFY(!missing.load());
        QCOMPARE(logLines(ErrorLevel).size(), 1);
        QVERIFY(logLines(ErrorLevel).first().startsWith("VciLibrary::load: cannot load adapter library"));

        // The variable is set only around construction, which is where the device takes it into
        // account; it is unset again right after.
        qputenv("ORVALIX_VCI", empty.filePath("no-such-adapter").toUtf8());
        CanDevice device;
        qunsetenv("ORVALIX_VCI");
        // With no library, open gives -1. writeData and close are called afterwards on the
        // unopened device.
        QCOMPARE(device.open(4, 0, true, 0, 250), -1);
        device.writeData(0x18F10380, QByteArray("\x01", 1));
        device.close();
    }

    void libraryWithoutVciFunctionsIsRefused()
    {
        // A real shared library that lacks the adapter entry points. The test skips where it is
        // not at this Linux-style path.
        const QString qtCore = QLibraryInfo::location(QLibraryInfo::LibrariesPath) + "/libQt5Core.so.5";
        if (!QFile::exists(qtCore))
            QSKIP("no Qt core library at the expected place");
        VciLibrary library(qtCore);
        QVERIFY(!library.load());
        const QStringList errors = logLines(ErrorLevel);
        QCOMPARE(errors.size(), 1);
        QVERIFY(
            errors.first().contains("lacks VCI_OpenDevice, VCI_CloseDevice, VCI_InitCAN, VCI_ReadErrInfo"));
    }

    void loadsAnAdapterLibraryByName()
    {
        const QString binDir = qEnvironmentVariable("ORVALIX_BIN_DIR");
        if (binDir.isEmpty())
            QSKIP("ORVALIX_BIN_DIR is not set");
        // The environment variable overrides the library name; without it the default depends on
        // the platform.
        qputenv("ORVALIX_VCI", "busbridge");
        QCOMPARE(VciLibrary::configuredName(), "busbridge");
        qunsetenv("ORVALIX_VCI");
#ifdef Q_OS_WIN
        QCOMPARE(VciLibrary::configuredName(), "kestrel");
#else
        // No card driver here: the Qt SerialBus library is the default.
        QCOMPARE(VciLibrary::configuredName(), "busbridge");
#endif

        // Loads the real library from the binary directory. Both entry points must resolve and
        // nothing may be logged.
        VciLibrary library(QStringLiteral("busbridge"), binDir);
        QVERIFY(library.load());
        QVERIFY(library.functions().receive && library.functions().getReference);
        QCOMPARE(logCount(), 0);
    }
};

// No GUI is needed, but the event loop must run for the poll timers and the queued calls.
QTEST_GUILESS_MAIN(TestCanDevice)
#include "tst_candevice.moc"
