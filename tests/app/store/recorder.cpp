// Records every battery on the bus into a folder until it is killed: the
// crashing program of tst_recordingstore. The bus comes from the environment
// (ORVALIX_VCI, ORVALIX_BUSBRIDGE_CONFIG). After each snapshot has reached
// the file it prints "rows N" with the rows the file holds.
//
//     orvalix-test-recorder FOLDER BATTERIES

#include "can/CanService.h"
#include "can/SignalValues.h"
#include "history/RealTimeRecordingTableModel.h"

#include <QCoreApplication>
#include <QTimer>
#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3)
        return 2;
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const int batteries = QByteArray(argv[2]).toInt();
    if (CanService::instance()->initService(4, 0, true, 0, 250) != 0)
        return 1;

    RealTimeRecordingTableModel model;
    model.setFolder(folder);
    model.setAllBatteries(true);
    QObject::connect(&model, &QAbstractItemModel::rowsInserted, [&model] {
        std::printf("rows %lld\n", static_cast<long long>(model.store().rowCount()));
        std::fflush(stdout);
    });
    QObject::connect(&model, &RealTimeRecordingTableModel::recordingError, [](const QString &error) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        QCoreApplication::exit(3);
    });
    QTimer waiting;
    QObject::connect(&waiting, &QTimer::timeout, [&] {
        if (SignalValues::instance()->knownDeviceIds().size() < batteries)
            return;
        waiting.stop();
        model.OnStartRecording(0);
        std::printf("recording %s\n", qPrintable(model.store().path()));
        std::fflush(stdout);
    });
    waiting.start(50);
    return app.exec();
}
