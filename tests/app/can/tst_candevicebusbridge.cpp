/*
 * Runs CanDevice end to end over a private Qt virtual CAN bus, with a QCanBusDevice on the same
 * interface as the peer. The device loads the adapter library named by the environment variable,
 * which is set once for all tests. One frame goes from the peer to the device and must arrive
 * through newData with its identifier and payload intact. One frame goes from the device to the
 * peer and must keep its extended format and payload. Without the binary directory variable, every
 * test is skipped.
 */
#include "PrivateBus.h"
#include "can/CanDevice.h"

#include <QCanBus>
#include <QCanBusDevice>
#include <QSignalSpy>
#include <QtTest>
#include <memory>

// CanDevice with the adapter library chosen by ORVALIX_VCI, here busbridge
// on a private virtual bus, against a QCanBusDevice peer.
class TestCanDeviceBusBridge : public QObject
{
    Q_OBJECT

private:
    PrivateBus mBus;

private slots:
    void initTestCase()
    {
        const QString binDir = qEnvironmentVariable("ORVALIX_BIN_DIR");
        if (binDir.isEmpty())
            QSKIP("ORVALIX_BIN_DIR is not set");
        QVERIFY(mBus.isValid());
        // Points the library at the private interface, so the test does not depend on any bus
        // already present on the machine.
        mBus.selectForBusbridge();
        qputenv("ORVALIX_VCI", QDir(binDir).filePath("busbridge").toUtf8());
    }

    void framesPassBothWays()
    {
        CanDevice device;
        QSignalSpy spy(&device, &CanDevice::newData);
        // Type 20 makes open take the timing-word path.
        QCOMPARE(device.open(20, 0, true, 0, 250), 0);

        QString error;
        std::unique_ptr<QCanBusDevice> peer(
            QCanBus::instance()->createDevice("virtualcan", mBus.interfaceName(), &error));
        QVERIFY2(peer, qPrintable(error));
        QVERIFY(peer->connectDevice());
        // Waits until the peer is connected before writing, since a frame written earlier would
        // not reach the bus.
        QTRY_COMPARE(peer->state(), QCanBusDevice::ConnectedState);

        QCanBusFrame broadcast(0x02008003, QByteArray::fromHex("0a0b0c"));
        broadcast.setExtendedFrameFormat(true);
        QVERIFY(peer->writeFrame(broadcast));
        QTRY_COMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).value<ulong>(), 0x02008003ul);
        QCOMPARE(spy.at(0).at(1).toByteArray(), QByteArray::fromHex("0a0b0c"));

        device.writeData(0x18F10380, QByteArray::fromHex("2a"));
        QTRY_COMPARE(peer->framesAvailable(), 1);
        const QCanBusFrame request = peer->readFrame();
        QCOMPARE(request.frameId(), 0x18F10380u);
        QVERIFY(request.hasExtendedFrameFormat());
        QCOMPARE(request.payload(), QByteArray::fromHex("2a"));
        device.close();
    }
};

QTEST_GUILESS_MAIN(TestCanDeviceBusBridge)
#include "tst_candevicebusbridge.moc"
