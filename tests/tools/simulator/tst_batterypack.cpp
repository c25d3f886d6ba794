/*
 * Unit tests for the battery-pack simulator, driving BatteryPack directly through handleRequest,
 * takeStreamFrames and broadcastAll, and once over a real virtual CAN bus. Requests are built with
 * SimTest::request and answers compared as text through describe, so a failing check prints the
 * frame id and payload bytes. The QTRY macros spin the event loop, which the timer-driven cases
 * (scheduled silence, the bus test) need before their state changes.
 */
#include "BatteryPack.h"
#include "SimTestSupport.h"

#include <QCanBus>
#include <QCanBusDevice>
#include <QCoreApplication>
#include <QSet>
#include <QtTest>

#include <memory>

using namespace SimTest;

class TestBatteryPack : public QObject
{
    Q_OBJECT

private slots:
    // With three batteries from address 4, the test expects the target byte 05 to answer from 05,
    // while 03 and 07, just outside the range, get nothing.
    void requestsReachTheAddressedBattery()
    {
        BatteryPack pack(3, 4, 1);
        QCOMPARE(pack.batteryCount(), 3);
        QCOMPARE(describe(pack.handleRequest(request(0x18F10580u, "01"))),
                 QStringList{"18f18005: 01 00 00 00 00 00 00 00"});
        QVERIFY(pack.handleRequest(request(0x18F10380u, "01")).isEmpty());
        QVERIFY(pack.handleRequest(request(0x18F10780u, "01")).isEmpty());
    }

    void deviceIdWriteMovesTheFirstBattery_data()
    {
        QTest::addColumn<int>("newId");
        QTest::addColumn<QStringList>("answer");
        QTest::addColumn<QList<int>>("addresses");
        QTest::newRow("free address")
            << 9 << QStringList{"18008009: 01 00 00 00 00 00 00 00"} << QList<int>{9, 1, 2};
        QTest::newRow("its own address")
            << 0 << QStringList{"18008000: 01 00 00 00 00 00 00 00"} << QList<int>{0, 1, 2};
        QTest::newRow("taken by another battery") << 2 << QStringList{} << QList<int>{0, 1, 2};
    }
    // The request id is 0 and the payload is the new address as two hex digits, e.g. 9 gives "09".
    // The answer id carries the new address in its low byte, and a taken address leaves every
    // battery where it was.
    void deviceIdWriteMovesTheFirstBattery()
    {
        QFETCH(int, newId);
        QFETCH(QStringList, answer);
        QFETCH(QList<int>, addresses);
        BatteryPack pack(3, 0, 1);
        QCOMPARE(
            describe(pack.handleRequest(request(0, QByteArray::number(newId, 16).rightJustified(2, '0')))),
            answer);
        QList<int> seen;
        for (int i = 0; i < pack.batteryCount(); ++i)
            seen << pack.battery(i)->address();
        QCOMPARE(seen, addresses);
    }

    // Over 400 requests the bands are wide around the expected count (200 at 50 percent), so
    // random drops rarely fail the test.
    void dropShareOfAnswers_data()
    {
        QTest::addColumn<int>("percent");
        QTest::addColumn<int>("minimum");
        QTest::addColumn<int>("maximum");
        QTest::newRow("none dropped") << 0 << 400 << 400;
        QTest::newRow("half dropped") << 50 << 120 << 280;
        QTest::newRow("all dropped") << 100 << 0 << 0;
    }
    void dropShareOfAnswers()
    {
        QFETCH(int, percent);
        QFETCH(int, minimum);
        QFETCH(int, maximum);
        BatteryPack pack(1, 0, 1);
        pack.setDropAnswersPercent(percent);
        int answered = 0;
        for (int i = 0; i < 400; ++i)
            answered += pack.handleRequest(request(0x18F10080u, "01")).size();
        QVERIFY2(answered >= minimum && answered <= maximum, qPrintable(QString::number(answered)));
    }

    // A 0x1845 request to battery 01 starts its stream first, so the silence is what empties
    // takeStreamFrames, not a missing stream.
    void silentPackSaysNothing()
    {
        BatteryPack pack(2, 0, 1);
        pack.handleRequest(request(0x18450180u, "0101"));
        pack.setSilent(true);
        QVERIFY(pack.handleRequest(request(0x18F10080u, "01")).isEmpty());
        QVERIFY(pack.takeStreamFrames().isEmpty());
        pack.setSilent(false);
        QCOMPARE(pack.takeStreamFrames().size(), int(BatteryPack::StreamFramesPerTick));
    }

    // The first check runs before the event loop turns, so the 20 ms delay has not yet passed.
    void scheduledSilenceComesAndGoes()
    {
        BatteryPack pack(1, 0, 1);
        pack.scheduleSilence(20, 200);
        QVERIFY(!pack.isSilent());
        QTRY_VERIFY_WITH_TIMEOUT(pack.isSilent(), 2000);
        QTRY_VERIFY_WITH_TIMEOUT(!pack.isSilent(), 2000);
    }

    // raw with start bit 56 gives shift 56 - 56 + 0 = 0, i.e. data byte 7. Only battery 1 is
    // frozen, so the other two advance by one between broadcasts.
    void faultOptionsReachTheBatteries()
    {
        BatteryPack pack(3, 0, 1);
        pack.setLifeFrozen(true, 1);
        const auto lives = [&] {
            QList<quint32> values;
            const QVector<QCanBusFrame> frames = pack.broadcastAll(1000);
            for (const QCanBusFrame &frame : frames) {
                if (frame.frameId() >> 8 == 0x20A80)
                    values << raw(frame.payload(), 56, 8);
            }
            return values;
        };
        const QList<quint32> first = lives();
        const QList<quint32> second = lives();
        QCOMPARE(second, (QList<quint32>{first[0] + 1, first[1], first[2] + 1}));
    }

    // Only the virtualcan plugin rewrites localhost; plain interface names and other plugins pass
    // through unchanged.
    void localhostBecomesAnAddressForTheVirtualBus()
    {
        QCOMPARE(BatteryPack::normalisedInterface("virtualcan", "tcp://localhost:4711/can0"),
                 QString("tcp://127.0.0.1:4711/can0"));
        QCOMPARE(BatteryPack::normalisedInterface("virtualcan", "can1"), QString("can1"));
        QCOMPARE(BatteryPack::normalisedInterface("socketcan", "tcp://localhost:1/can0"),
                 QString("tcp://localhost:1/can0"));
    }

    void runsOnAPrivateVirtualBus()
    {
        // The port comes from the process id, in 30000 to 49999, so parallel test runs rarely
        // share a bus.
        const int port = 30000 + int(QCoreApplication::applicationPid() % 20000);
        BatteryPack pack(2, 6, 1);
        pack.setPeriod(50);
        QString error;
        QVERIFY2(pack.open("virtualcan", QString("tcp://localhost:%1/can0").arg(port), &error),
                 qPrintable(error));
        std::unique_ptr<QCanBusDevice> host(QCanBus::instance()->createDevice(
            "virtualcan", QString("tcp://127.0.0.1:%1/can0").arg(port), &error));
        QVERIFY2(host, qPrintable(error));
        QVERIFY(host->connectDevice());
        QTRY_COMPARE_WITH_TIMEOUT(host->state(), QCanBusDevice::ConnectedState, 5000);

        // Frames with top byte 0x18 are answers; every other frame is a broadcast, grouped by its
        // low byte (the sender) into the set of distinct keys.
        QHash<quint8, QSet<quint32>> keys;
        QStringList answers;
        connect(host.get(), &QCanBusDevice::framesReceived, this, [&] {
            for (const QCanBusFrame &frame : host->readAllFrames()) {
                if ((frame.frameId() >> 24) == 0x18)
                    answers << describe(frame);
                else
                    keys[quint8(frame.frameId())].insert(frame.frameId() >> 8);
            }
        });
        // Batteries 6 and 7 must each send 26 distinct keys, and no third sender may appear.
        QTRY_VERIFY_WITH_TIMEOUT(keys.value(6).size() == 26 && keys.value(7).size() == 26, 5000);
        QCOMPARE(keys.size(), 2);

        // Addressed to battery 07, so the answer must come back from 07.
        host->writeFrame(request(0x18E00780u, "0110"));
        QTRY_COMPARE_WITH_TIMEOUT(answers.size(), 1, 5000);
        QVERIFY2(answers.first().startsWith("18e08007: 01 "), qPrintable(answers.first()));
        host->disconnectDevice();
        pack.close();
    }
};

// Supplies a main with a QCoreApplication, whose event loop the timers and the virtual bus run on.
QTEST_GUILESS_MAIN(TestBatteryPack)
#include "tst_batterypack.moc"
