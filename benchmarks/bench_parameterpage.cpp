// Benchmark of the parameter page against the battery simulator on a
// private virtual bus: READ ALL and WRITE ALL of the 81 catalogue items,
// per item, beside the bare round trip of the CAN service (one
// readParameter or writeParameter alone, item after item). The page should
// add little to the bare round trips: it waits for nothing else. Then a
// profile with 10 items that differ is applied to 28 batteries, each item
// read, the differing ones written and read back. Run by hand:
//
//   bench_parameterpage [ROUNDS, default 3]
//
// Targets: READ ALL of the 81 items within 0.5 s; the profile applied to 28
// batteries within 10 s.
//
// orvalix-sim and the busbridge library are taken from the program folder
// ../bin, and so is setting/threshold.cfg.
#include "BenchmarkSupport.h"
#include "PrivateBus.h"
#include "can/CanService.h"
#include "can/SignalValues.h"
#include "can/ThresholdSetting.h"
#include "can/VciLibrary.h"
#include "profiles/ProfileApplier.h"
#include "ui/UiParameter.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <algorithm>
#include <cstdio>
#include <functional>

using namespace BenchmarkSupport;

namespace {
const uchar Battery = 0;
const int Batteries = 28;
const int DifferingItems = 10;

// Milliseconds per item of one run of work over count items.
double perItem(int count, const std::function<void()> &work)
{
    QElapsedTimer clock;
    clock.start();
    work();
    return double(clock.nsecsElapsed()) / 1e6 / count;
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}
} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? qMax(1, atoi(argv[1])) : 3;
    const QDir bin(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../bin")));
    const QString catalogue = bin.filePath(QStringLiteral("setting/threshold.cfg"));

    const PrivateBus bus;
    if (!bus.isValid()) {
        std::fprintf(stderr, "cannot set up a private bus\n");
        return 1;
    }
    bus.selectForBusbridge();
    // The simulator comes first, so it hosts the bus.
    QProcess simulator;
    simulator.setProgram(bin.filePath(QStringLiteral("orvalix-sim")));
    simulator.setArguments({"--batteries", QString::number(Batteries), "--threshold", catalogue,
                            "--interface", bus.interfaceName()});
    simulator.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    simulator.start();
    if (!simulator.waitForReadyRead(5000)) {
        std::fprintf(stderr, "orvalix-sim did not start\n");
        return 1;
    }

    VciLibrary library(bin.filePath(QStringLiteral("busbridge")));
    if (!library.load()) {
        std::fprintf(stderr, "cannot load busbridge\n");
        return 1;
    }
    SignalValues values;
    CanService service(library.functions(), &values);
    service.thresholdSetting().loadSetting(catalogue);
    if (service.initService(4, 0, true, 0, 250) != 0) {
        std::fprintf(stderr, "cannot open the bus\n");
        return 1;
    }
    spin(5000, [&] { return values.knownDeviceIds().size() < Batteries; });

    UiParameter page(true, &service, &values, catalogue);
    page.Slot_ShowMonitorData(Battery);
    const QList<ThresholdSettingItem> items =
        service.thresholdSetting().items().mid(0, UiParameter::ItemLimit);
    const int count = items.size();

    QList<double> bareRead, bareWrite, readAll, writeAll;
    int failures = 0;
    for (int round = 0; round < rounds; ++round) {
        bareRead << perItem(count, [&] {
            for (const ThresholdSettingItem &item : items) {
                int value = 0;
                failures += service.readParameter(Battery, uchar(item.parameterIndex), value) != 0;
            }
        });
        bareWrite << perItem(count, [&] {
            for (const ThresholdSettingItem &item : items)
                failures +=
                    service.writeParameter(Battery, uchar(item.parameterIndex), item.defaultValue) != 0;
        });
        readAll << perItem(count, [&] { page.OnClickReadAll(); });
        writeAll << perItem(count, [&] { page.OnClickWriteAll(); });
    }

    std::printf("%d items, %d rounds, median ms per item (all rounds)\n", count, rounds);
    const auto line = [](const char *name, const QList<double> &page, const QList<double> &bare) {
        QStringList all;
        for (double v : page)
            all << QString::number(v, 'f', 1);
        std::printf("%-10s page %6.1f   bare %6.1f   page/bare %5.2f   (%s)\n", name, median(page),
                    median(bare), median(page) / median(bare), qPrintable(all.join(QStringLiteral(", "))));
    };
    line("READ ALL", readAll, bareRead);
    line("WRITE ALL", writeAll, bareWrite);
    std::printf("bare requests without answer: %d\n", failures);
    std::printf("READ ALL of %d items: %.3f s (target 0.5 s)\n", count, median(readAll) * count / 1000);

    // Each round sets 10 items one higher than the round before on every
    // battery, so exactly 10 differ.
    QList<uchar> all;
    for (int id = 0; id < Batteries; ++id)
        all << uchar(id);
    ProfileApplier applier(&service);
    QList<double> applySeconds;
    int verified = 0;
    for (int round = 0; round < rounds; ++round) {
        QList<qint32> profileValues;
        for (int i = 0; i < count; ++i)
            profileValues << items.at(i).defaultValue +
                                 (i % 8 == 0 && i / 8 < DifferingItems ? round + 1 : 0);
        const ParameterProfile profile = ParameterProfile::fromValues(items, profileValues, {});
        QElapsedTimer clock;
        clock.start();
        const QList<ProfileApplier::BatteryReport> reports = applier.apply(profile, all);
        applySeconds << double(clock.nsecsElapsed()) / 1e9;
        verified = 0;
        for (const ProfileApplier::BatteryReport &report : reports)
            verified += report.outcome == ProfileApplier::Verified && report.written == DifferingItems;
    }
    QStringList each;
    for (double v : applySeconds)
        each << QString::number(v, 'f', 2);
    std::printf("apply %d differing items to %d batteries with read-back: median %.2f s (target 10 s; %s); "
                "%d of %d verified in the last round\n",
                DifferingItems, Batteries, median(applySeconds), qPrintable(each.join(QStringLiteral(", "))),
                verified, Batteries);

    service.closeService();
    simulator.terminate();
    simulator.waitForFinished(5000);
    return 0;
}
