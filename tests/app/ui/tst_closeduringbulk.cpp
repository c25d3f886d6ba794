/*
 * Each test row runs the program twice over: closeEndsEverything is the parent, and it relaunches
 * this same test binary with the environment variable ChildVariable set, which makes the child run
 * only runAndClose. The parent sets up the battery simulator on the private bus and the recording
 * client before it starts the child. It then waits for the child to exit and checks three things:
 * the frames recorded around the marker, the child's exit status, and the last line of the log the
 * child wrote. The rows differ only in the operation and in the simulator arguments that make the
 * battery silent or slow.
 */
#include "AppConfig.h"
#include "BusMembership.h"
#include "FirmwareFiles.h"
#include "PrivateBus.h"
#include "SimulatedBattery.h"
#include "SimulatorProcess.h"
#include "Startup.h"
#include "can/CanService.h"
#include "ui/MainWidger.h"
#include "ui/UiFirmware.h"
#include "ui/UiHistoryEvents.h"
#include "ui/UiMainTop.h"
#include "ui/UiParameter.h"

#include <QCanBus>
#include <QCanBusDevice>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

// Closing the main window while a bulk operation waits on a battery that
// has gone silent or answers only now and then. The program runs in a child
// process (this test program, asked for one operation); an independent
// client on the same private bus records every frame. Just before the
// close the child sends a marker frame through the program's own device, so
// that everything the bus carries after the marker left after the close.
namespace {

constexpr uchar Battery = 2;
constexpr uchar MarkerSlave = 27;
constexpr uchar MarkerRelay = 0xEE;
// With MarkerSlave 27 this is 0x18100000 | 0x1B00 | 0x80 = 0x18101B80. Its low byte is 0x80, so
// fromHost counts the marker itself; the checks below therefore look at the frames before it and
// the frames from the one after it.
constexpr quint32 MarkerId = 0x18100000 | quint32(MarkerSlave) << 8 | 0x80;
constexpr int CloseAfterMs = 1500;
const char *const ChildVariable = "ORVALIX_CLOSE_CHILD";

// A frame counts as sent by the program when the lowest byte of its identifier is 0x80, as it is
// in MarkerId.
bool fromHost(quint32 id)
{
    return (id & 0xFF) == 0x80;
}

// Starts the operation once the event loop runs, and closes the window
// while it waits.
void startAndClose(MainWidger *window, const QString &operation)
{
    // The subpages are looked up now, before either timer fires, and each lambda captures these
    // pointers by value.
    auto *parameters = window->findChild<UiParameter *>();
    auto *events = window->findChild<UiHistoryEvents *>();
    auto *firmware = window->findChild<UiFirmware *>();
    // A zero delay defers the start until qApp->exec() runs the event loop in runAndClose, so the
    // window is shown and the battery selected first.
    QTimer::singleShot(0, window, [=] {
        if (operation == QLatin1String("read all"))
            parameters->OnClickReadAll();
        else if (operation == QLatin1String("write all"))
            parameters->OnClickWriteAll();
        else if (operation == QLatin1String("history"))
            QMetaObject::invokeMethod(events, "OnClickRead");
    });
    // The firmware page gets its image synchronously, and only its START is queued like the other
    // operations.
    if (operation == QLatin1String("firmware")) {
        firmware->OnConfirmPath(
            QStringLiteral("new.bin"),
            FirmwareFiles::image(SimulatedBattery::DefaultBootVersion, "V3.03.00", 30000));
        QTimer::singleShot(0, firmware, &UiFirmware::OnClickStart);
    }
    // The marker goes out through the same CanService the operations use, right before close(), so
    // any frame after it in the client's record was queued after the close.
    QTimer::singleShot(CloseAfterMs, window, [window] {
        CanService::instance()->sendRelayControl(MarkerSlave, MarkerRelay, true);
        window->close();
    });
}

} // namespace

class TestCloseDuringBulk : public QObject
{
    Q_OBJECT

    QString mBinDir;
    PrivateBus mBus;

private slots:
    void initTestCase()
    {
        // In the child none of the parent's setup is needed; the child only reads the directory
        // and bus settings from its environment.
        if (!qEnvironmentVariableIsEmpty(ChildVariable))
            return;
        mBinDir = qEnvironmentVariable("ORVALIX_BIN_DIR");
        if (mBinDir.isEmpty())
            QSKIP("ORVALIX_BIN_DIR is not set");
        QVERIFY(mBus.isValid());
        mBus.selectForBusbridge();
    }

    void closeEndsEverything_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QStringList>("battery");
        // The same battery arguments are reused for each operation; the firmware row for the slow
        // battery passes its own value instead.
        const QStringList silent{"--silent-after", "0"};
        const QStringList slow{"--drop-answers", "60"};
        QTest::newRow("READ ALL, silent") << "read all" << silent;
        QTest::newRow("READ ALL, slow") << "read all" << slow;
        QTest::newRow("WRITE ALL, silent") << "write all" << silent;
        QTest::newRow("WRITE ALL, slow") << "write all" << slow;
        QTest::newRow("history transfer, silent") << "history" << silent;
        QTest::newRow("history transfer, slow") << "history" << slow;
        QTest::newRow("firmware upgrade, silent") << "firmware" << silent;
        QTest::newRow("firmware upgrade, slow") << "firmware" << QStringList{"--drop-answers", "20"};
    }
    void closeEndsEverything()
    {
        // The child binary runs every test function it is given, so the parent-only test must step
        // aside there.
        if (!qEnvironmentVariableIsEmpty(ChildVariable))
            QSKIP("the parent's test");
        QFETCH(QString, operation);
        QFETCH(QStringList, battery);

        // One simulated battery with the id Battery on the private bus, plus the row's silent or
        // slow arguments.
        QProcess simulator;
        QVERIFY(SimulatorProcess::start(simulator, QStringList{"--batteries", "1", "--first-id",
                                                               QString::number(Battery), "--period", "100",
                                                               "--interface", mBus.interfaceName()} +
                                                       battery));

        // An independent device on the same interface sees the bus as an outside observer,
        // including the frames the program itself sends.
        std::unique_ptr<QCanBusDevice> client(
            QCanBus::instance()->createDevice(QStringLiteral("virtualcan"), mBus.interfaceName()));
        QVERIFY(client && client->connectDevice());
        // Recording starts only once the client's frames are forwarded, so frames sent early in
        // the child's run are not missed.
        QVERIFY(BusMembership::waitUntilForwarded(*client, mBus.interfaceName()));
        QList<quint32> seen;
        // The lambda captures seen and client by reference; it only runs while qWaitFor spins the
        // event loop inside this function, and the connection ends when client is destroyed.
        connect(client.get(), &QCanBusDevice::framesReceived, this, [&] {
            while (client->framesAvailable() > 0)
                seen.append(client->readFrame().frameId());
        });

        QTemporaryDir appDir;
        // The child uses appDir both as its program folder (config.txt with product 1) and as the
        // place where logs.txt ends up.
        QSettings(appDir.filePath(QStringLiteral("config.txt")), QSettings::IniFormat)
            .setValue(QStringLiteral("product"), QStringLiteral("1"));
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(ChildVariable, operation);
        environment.insert(QStringLiteral("ORVALIX_CLOSE_DIR"), appDir.path());
        environment.insert(QStringLiteral("ORVALIX_VCI"),
                           QDir(mBinDir).filePath(QStringLiteral("busbridge")));
        // The child ends without tearing its application down: no leak check.
        const QString sanitizer = environment.value(QStringLiteral("ASAN_OPTIONS"));
        // Existing options are kept: for example "halt_on_error=1" becomes
        // "halt_on_error=1:detect_leaks=0".
        environment.insert(QStringLiteral("ASAN_OPTIONS"), sanitizer.isEmpty()
                                                               ? QStringLiteral("detect_leaks=0")
                                                               : sanitizer + ":detect_leaks=0");
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        // Naming one test function on the command line runs only that function in the child.
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("runAndClose")});
        QVERIFY(child.waitForStarted());
        // The bus client must go on reading while the child runs.
        QVERIFY(QTest::qWaitFor([&] { return child.state() == QProcess::NotRunning; }, 60000));
        // The simulator is stopped only after the child has ended, so the battery keeps behaving
        // the same way until the close.
        simulator.terminate();
        QVERIFY(simulator.waitForFinished(5000));

        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        const int marker = seen.indexOf(MarkerId);
        // indexOf gives -1 when the marker never arrived, and 0 when it came first; requiring more
        // than 0 also means at least one frame was recorded before it.
        QVERIFY2(marker > 0,
                 qPrintable(QStringLiteral("the marker sent before the close never reached the bus "
                                           "(%1 frames seen)")
                                .arg(seen.size())));
        // Makes sure the operation had actually put frames on the bus before the close; otherwise
        // the check after the marker would prove nothing.
        QVERIFY2(std::any_of(seen.cbegin(), seen.cbegin() + marker, fromHost),
                 "nothing was under way when the window closed");
        // Counts only from the frame after the marker, because the marker itself matches fromHost.
        const int after = int(std::count_if(seen.cbegin() + marker + 1, seen.cend(), fromHost));
        QVERIFY2(after == 0, qPrintable(QStringLiteral("%1 frames sent after the close").arg(after)));

        QFile log(appDir.filePath(QStringLiteral("logs.txt")));
        QVERIFY(log.open(QIODevice::ReadOnly));
        // trimmed() drops the final newline, so split() does not leave an empty last element.
        const QList<QByteArray> lines = log.readAll().trimmed().split('\n');
        QVERIFY(lines.last().endsWith("main: application exit."));
    }

    // The child: the program's start-up, its window over the program's CAN
    // service, one operation and the close. Destroying the window ends the
    // process.
    void runAndClose()
    {
        // An empty variable means this is a normal run rather than the child, and the test skips.
        const QString operation = qEnvironmentVariable(ChildVariable);
        if (operation.isEmpty())
            QSKIP("runs only as the child of closeEndsEverything");
        const QString dir = qEnvironmentVariable("ORVALIX_CLOSE_DIR");
        // The program's start-up takes the running QApplication and the directory the parent
        // prepared.
        Startup startup(*qobject_cast<QApplication *>(qApp), dir);
        startup.installLogging();
        auto *window = new MainWidger(AppConfig(dir));
        // With WA_QuitOnClose, closing this window ends qApp->exec().
        window->setAttribute(Qt::WA_QuitOnClose);
        window->show();
        // The CAN service must start with result 0 before any operation can put frames on the bus.
        QCOMPARE(CanService::instance()->initService(4, 0, true, 0, 250), 0);
        // Selects the simulated battery as the current BMS, the same way the top bar's signal
        // does.
        emit window->top()->Sig_SetCurrentBmsId(Battery);
        startAndClose(window, operation);
        // Per the comment above, destroying the window ends the process with exit code 0; QFAIL is
        // reached only if it does not, and the parent's exit-code check then fails.
        qApp->exec();
        delete window;
        QFAIL("destroying the main window did not end the process");
    }
};

QTEST_MAIN(TestCloseDuringBulk)
#include "tst_closeduringbulk.moc"
