// Renders the main window's pages to PNG, in English and in Chinese, at the
// largest window size and at the size of a 1366 × 768 screen. The windows
// show a live bus: four simulated batteries and one battery with active
// faults, on a private virtual bus reached through the busbridge adapter
// library, opened with OPEN CAN-BUS as a user would. The parameter pages are
// shot after READ ALL from a simulated battery.
// Usage: orvalix-screenshots [output-dir]   (default docs/screenshots)
#include "AppConfig.h"
#include "BatteryPack.h"
#include "ChartShots.h"
#include "FirmwareShots.h"
#include "PrivateBus.h"
#include "ScreenshotSession.h"
#include "SignalEncoder.h"
#include "Startup.h"
#include "ThresholdFile.h"
#include "Utils.h"
#include "platform/AppPaths.h"
#include "ui/MainWidger.h"
#include "ui/UiMainLeft.h"

#include <QApplication>
#include <QCanBus>
#include <QCanBusDevice>
#include <QEventLoop>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>
#include <QTranslator>
#include <QtEndian>

#include <initializer_list>
#include <memory>

namespace {
const int SimulatedBatteries = 4;
const quint8 FaultyBattery = 4;
const int BroadcastPeriod = 500; // ms

struct Field
{
    int startBit;
    int bits;
    quint32 raw;
};

// One broadcast frame of the faulty battery.
QCanBusFrame frame(quint32 key, std::initializer_list<Field> fields)
{
    quint64 word = 0;
    for (const Field &field : fields)
        word = SignalEncoder::place(word, field.raw, field.startBit, field.bits);
    QByteArray data(8, '\0');
    qToBigEndian(word, data.data());
    QCanBusFrame canFrame(key << 8 | FaultyBattery, data);
    canFrame.setExtendedFrameFormat(true);
    return canFrame;
}

// A battery in trouble: a cell over-voltage protection, a voltage wire
// break and a charge over-current alarm.
void sendFaultyBattery(QCanBusDevice *peer, quint8 life)
{
    const QCanBusFrame frames[] = {
        frame(0x20080, {{8, 16, 545}, {24, 16, 3412}, {46, 10, 968}, {52, 10, 990}, {56, 2, 1}}),
        frame(0x20180, {{20, 2, 2}, {2, 2, 1}}),
        frame(0x20280, {{34, 1, 1}}),
        frame(0x20A80, {{56, 8, life}}),
    };
    for (const QCanBusFrame &canFrame : frames)
        peer->writeFrame(canFrame);
}

void writeConfig(const QString &dir)
{
    QSettings settings(dir + QStringLiteral("/config.txt"), QSettings::IniFormat);
    settings.setValue(QStringLiteral("product"), QStringLiteral("1"));
}

// Closes the "open can failed!" box, should it come, and reports it.
bool openBus(MainWidger *window)
{
    bool failed = false;
    QTimer::singleShot(3000, [&failed] {
        if (QWidget *box = QApplication::activeModalWidget()) {
            failed = true;
            box->close();
        }
    });
    window->left()->Slot_openCanBusClicked();
    return !failed;
}

void settle(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    Startup::installFontSubstitutes();
    QTextStream err(stderr);
    const QDir outputDir(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("docs/screenshots"));
    if (!outputDir.exists() && !QDir().mkpath(outputDir.path())) {
        err << "cannot create " << outputDir.path() << Qt::endl;
        return 1;
    }

    // The adapter library and the bus it reaches: busbridge on a private
    // virtual bus, whatever the environment says.
    QTemporaryDir configDir;
    const PrivateBus bus;
    if (!bus.isValid()) {
        err << "cannot set up a private bus" << Qt::endl;
        return 1;
    }
    bus.selectForBusbridge();
    qputenv("ORVALIX_VCI", "busbridge");
    const QString interface = bus.interfaceName();
    writeConfig(configDir.path());
    Startup startup(app, configDir.path());
    startup.installStyleSheet();

    QString error;
    // The batteries hold the parameters of the catalogue beside the program.
    QHash<quint8, quint32> parameters;
    ThresholdFile::load(AppPaths().thresholdFile(), &parameters, &error);
    BatteryPack pack(SimulatedBatteries, 0, 1, parameters);
    pack.setPeriod(BroadcastPeriod);
    if (!pack.open(QStringLiteral("virtualcan"), interface, &error)) {
        err << "simulator: " << error << Qt::endl;
        return 1;
    }
    std::unique_ptr<QCanBusDevice> peer(
        QCanBus::instance()->createDevice(QStringLiteral("virtualcan"), interface, &error));
    if (!peer || !peer->connectDevice()) {
        err << "peer: " << error << Qt::endl;
        return 1;
    }

    // Both windows exist before the first frame, so that their top bars hear
    // the batteries come. Texts set while a page refreshes follow the
    // translator installed at that moment, so it is present only while the
    // Chinese window is built and shot. The windows are kept to the end:
    // destroying a main window ends the process.
    QTranslator chinese;
    chinese.load(QStringLiteral("cn"), QStringLiteral(":/resource/language"));
    Utils::instance().setLanguage(0);
    MainWidger *english = new MainWidger(AppConfig(configDir.path()));
    QCoreApplication::installTranslator(&chinese);
    Utils::instance().setLanguage(1);
    MainWidger *chineseWindow = new MainWidger(AppConfig(configDir.path()));
    ChartShots::choose(*chineseWindow);
    QCoreApplication::removeTranslator(&chinese);
    Utils::instance().setLanguage(0);
    ChartShots::choose(*english);

    // One CAN service for the process; each window's button is pressed so
    // that both show the open bus.
    if (!openBus(english) || !openBus(chineseWindow)) {
        err << "OPEN CAN-BUS failed" << Qt::endl;
        return 1;
    }

    ScreenshotSession::startRecording(*english);
    ScreenshotSession::startRecording(*chineseWindow);

    quint8 life = 0;
    QTimer peerTimer;
    QObject::connect(&peerTimer, &QTimer::timeout, [&] { sendFaultyBattery(peer.get(), ++life); });
    peerTimer.start(BroadcastPeriod);
    settle(3000);

    bool ok = ScreenshotSession(QStringLiteral("en"), outputDir).shootAll(*english, FaultyBattery);
    ok = FirmwareShots(QStringLiteral("en"), outputDir).shoot(*english, 1) && ok;
    ok = ChartShots(QStringLiteral("en"), outputDir).shoot(*english, 0) && ok;
    english->hide();
    QCoreApplication::installTranslator(&chinese);
    Utils::instance().setLanguage(1);
    ok = ScreenshotSession(QStringLiteral("cn"), outputDir).shootAll(*chineseWindow, FaultyBattery) && ok;
    ok = FirmwareShots(QStringLiteral("cn"), outputDir).shoot(*chineseWindow, 2) && ok;
    ok = ChartShots(QStringLiteral("cn"), outputDir).shoot(*chineseWindow, 0) && ok;
    return ok ? 0 : 1;
}
