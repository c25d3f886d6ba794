// Memory of the firmware page through a large image upgrade over CAN: the
// page shown, a 2 MiB image (by default) confirmed and started with START,
// against the battery simulator on a private virtual bus reached through
// busbridge. The trace shows every frame; it keeps the last 20,000 lines.
// Prints the resident set before and after, its peak, the trace's lines and
// the time taken. Run by hand:
//
//   xvfb-run -a bench_firmwarepage [KiB]      (or QT_QPA_PLATFORM=offscreen)
//
// The programs it needs (orvalix-sim, busbridge) are taken from ../bin.
#include "BenchmarkSupport.h"
#include "FirmwareFiles.h"
#include "PrivateBus.h"
#include "can/CanService.h"
#include "can/SignalValues.h"
#include "can/VciLibrary.h"
#include "logging/Logger.h"
#include "ui/UiFirmware.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <cstdio>

using namespace BenchmarkSupport;

namespace {

constexpr uchar Slave = 0;

QString result(const UiFirmware &page)
{
    for (QLabel *label : page.findChildren<QLabel *>()) {
        if (QStringList{"SUCCESS", "FAILED", "SENDING", "STOPPED"}.contains(label->text()))
            return label->text();
    }
    return QString();
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const int kib = argc > 1 ? QByteArray(argv[1]).toInt() : 2048;
    if (kib <= 0) {
        std::fprintf(stderr, "usage: bench_firmwarepage [KiB > 0]\n");
        return 2;
    }
    Logging::Logger::instance().setLevel(Logging::ErrorLevel);

    const QDir bin(QDir(app.applicationDirPath()).filePath("../bin"));
    PrivateBus bus;
    if (!bus.isValid()) {
        std::fprintf(stderr, "bench_firmwarepage: no private bus\n");
        return 1;
    }
    bus.selectForBusbridge();
    VciLibrary library(bin.filePath("busbridge"));
    if (!library.load()) {
        std::fprintf(stderr, "bench_firmwarepage: cannot load busbridge\n");
        return 1;
    }
    SignalValues values;
    CanService can(library.functions(), &values);
    can.initService(4, 0, true, 0, 250);

    QProcess simulator;
    simulator.setProgram(bin.filePath("orvalix-sim"));
    simulator.setArguments({"--batteries", "1", "--interface", bus.interfaceName()});
    simulator.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    simulator.start();
    if (!simulator.waitForReadyRead(5000)) {
        std::fprintf(stderr, "bench_firmwarepage: the simulator did not start\n");
        return 1;
    }
    QByteArray version;
    spin(10000, [&] { return can.readFirmwareVersion(Slave, version) == 0; });

    UiFirmware page(nullptr, &can);
    page.resize(1280, 800);
    page.show();
    page.Slot_ShowMonitorData(Slave);
    const QByteArray image = FirmwareFiles::image("BL100", "V9.00.00-BENCH", kib * 1024);
    page.OnConfirmPath("bench.bin", image);
    spin(500);
    const double before = residentMegabytes();

    QElapsedTimer clock;
    clock.start();
    page.OnClickStart();
    spin(3600 * 1000, [&] { return result(page) != QLatin1String("SENDING"); });
    const double seconds = clock.elapsed() / 1000.0;
    spin(500);

    const int packages = (image.size() + 247) / 248;
    std::printf("firmware page, %d KiB image over CAN (%d packages, about %d frames): %s in %.1f s\n", kib,
                packages, packages * 38, qPrintable(result(page)), seconds);
    std::printf("resident: %.1f MB before, %.1f MB after, peak %.1f MB; trace %d lines\n", before,
                residentMegabytes(), residentMegabytes(true),
                page.findChild<QPlainTextEdit *>()->document()->blockCount());
    simulator.terminate();
    simulator.waitForFinished(5000);
    can.closeService();
    return result(page) == QLatin1String("SUCCESS") ? 0 : 1;
}
