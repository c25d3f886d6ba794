#pragma once

// The end-to-end check the adapter library suites share: the program's CAN
// service, over one adapter library, against four simulated batteries.

#include "can/CanService.h"
#include "can/SignalValues.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace FourBatteries {

// Fails the calling test at the first difference. The simulator in binDir
// joins the virtual bus interfaceName; vci talks to that bus as type.
inline void check(const QString &binDir, const QString &interfaceName, const VciFunctions &vci, int type)
{
    QTemporaryDir dir;
    const QString catalogue = dir.filePath("threshold.cfg");
    QFile file(catalogue);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("1,0,1,0,14,mV,3550,4,0\n");
    file.close();
    QProcess simulator;
    simulator.setProgram(QDir(binDir).filePath("orvalix-sim"));
    simulator.setArguments(
        {"--batteries", "4", "--period", "100", "--threshold", catalogue, "--interface", interfaceName});
    simulator.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    simulator.start();
    QVERIFY(simulator.waitForReadyRead(5000));

    SignalValues values;
    {
        CanService service(vci, &values);
        QCOMPARE(service.thresholdSetting().loadSetting(catalogue), 0);
        QCOMPARE(service.initService(type, 0, true, 0, 250), 0);
        QTRY_COMPARE_WITH_TIMEOUT(values.knownDeviceIds().size(), 4, 10000);
        int value = 0;
        QCOMPARE(service.readParameter(2, 4, value), 0);
        QCOMPARE(value, 3550);
        service.closeService();
    }
    simulator.terminate();
    QVERIFY(simulator.waitForFinished(5000));
}

} // namespace FourBatteries
