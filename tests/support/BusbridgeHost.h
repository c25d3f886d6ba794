#pragma once

#include "PrivateBus.h"
#include "can/CanService.h"
#include "can/SignalValues.h"
#include "can/VciLibrary.h"

#include <QDir>
#include <QtTest>
#include <memory>

// The host side of the suites that run against the simulator: CanService
// over busbridge on a private virtual bus. The host opens first and hosts
// the bus, so the simulator joins it afterwards.
class BusbridgeHost
{
public:
    PrivateBus bus;
    std::unique_ptr<VciLibrary> library;
    std::unique_ptr<SignalValues> signalValues;
    std::unique_ptr<CanService> service;

    // For initTestCase: a failed step fails the test there.
    void open(const QString &binDir)
    {
        QVERIFY(bus.isValid());
        bus.selectForBusbridge();
        library = std::make_unique<VciLibrary>(QDir(binDir).filePath("busbridge"));
        QVERIFY(library->load());
        signalValues = std::make_unique<SignalValues>();
        service = std::make_unique<CanService>(library->functions(), signalValues.get());
        QCOMPARE(service->initService(4, 0, true, 0, 250), 0);
    }

    void close()
    {
        if (service)
            service->closeService();
        service.reset();
        signalValues.reset();
    }

    // The battery's firmware version as read over CAN.
    QByteArray firmware(uchar slave)
    {
        QByteArray version;
        return service->readFirmwareVersion(slave, version) == 0 ? version : QByteArray("no answer");
    }
};
