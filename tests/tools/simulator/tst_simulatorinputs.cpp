/*
 * Tests the simulator's two inputs: command-line parsing into SimulatorOptions and the threshold
 * file loader. parse() takes the full argument list including the program name and returns Run,
 * ShowHelp or Error, with errorText() filled only on Error; on Run the public fields hold the
 * chosen settings. ThresholdFile::load() reads a text file into a map from one-byte index to
 * value. It reports Loaded, Malformed or CannotOpen, with an error text on anything but Loaded.
 */
#include "SimulatorOptions.h"
#include "ThresholdFile.h"

#include <QTemporaryDir>
#include <QtTest>

class TestSimulatorInputs : public QObject
{
    Q_OBJECT

private slots:
    void commandLine_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QString>("summary"); // batteries first plugin interface period drop crc life silent
        const int run = int(SimulatorOptions::Outcome::Run);
        const int error = int(SimulatorOptions::Outcome::Error);
        // Defaults: four batteries from id 0 on virtualcan can0 with a 1000 ms period. Nothing is
        // dropped or corrupted, the life counter is not frozen with freeze id -1, and silence is
        // -1/0.
        QTest::newRow("defaults") << QStringList{} << run << "4 0 virtualcan can0 1000 0 0 0/-1 -1/0";
        // Every value option at once; --corrupt-crc and --freeze-life take no argument.
        QTest::newRow("everything") << QStringList{"--batteries",      "28",
                                                   "--first-id",       "0",
                                                   "--plugin",         "socketcan",
                                                   "--interface",      "vcan0",
                                                   "--period",         "250",
                                                   "--drop-answers",   "30",
                                                   "--corrupt-crc",    "--freeze-life",
                                                   "--freeze-life-id", "3",
                                                   "--silent-after",   "60",
                                                   "--silent-for",     "20"}
                                    << run << "28 0 socketcan vcan0 250 30 1 1/3 60/20";
        QTest::newRow("help") << QStringList{"--help"} << int(SimulatorOptions::Outcome::ShowHelp) << "";
        // Batteries must be 1..28, and the last id, first-id + batteries - 1, may not exceed 27.
        // So 26 + 3 - 1 = 28 fails while 0 + 28 - 1 = 27 passes.
        QTest::newRow("too many batteries") << QStringList{"--batteries", "29"} << error << "";
        QTest::newRow("no battery") << QStringList{"--batteries", "0"} << error << "";
        QTest::newRow("ids past 27") << QStringList{"--first-id", "26", "--batteries", "3"} << error << "";
        QTest::newRow("period not a number") << QStringList{"--period", "fast"} << error << "";
        // Drop is a percentage up to 100. The boot delay must be 1..60000 ms and the pace bitrate
        // above 0.
        QTest::newRow("drop above 100") << QStringList{"--drop-answers", "101"} << error << "";
        QTest::newRow("unknown option") << QStringList{"--colour"} << error << "";
        QTest::newRow("stray argument") << QStringList{"can0"} << error << "";
        // The boot version must be hex, boot loader steps are checked by name, and package numbers
        // may not be negative.
        QTest::newRow("boot version not hex") << QStringList{"--boot-version", "zz00112233"} << error << "";
        QTest::newRow("unknown boot loader step") << QStringList{"--upgrade-mute", "flash"} << error << "";
        QTest::newRow("negative package") << QStringList{"--upgrade-refuse", "package:-1"} << error << "";
        QTest::newRow("no pace rate") << QStringList{"--pace-bitrate", "0"} << error << "";
        QTest::newRow("no boot delay") << QStringList{"--boot-delay", "0"} << error << "";
        QTest::newRow("boot delay past a minute") << QStringList{"--boot-delay", "60001"} << error << "";
    }
    void commandLine()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, outcome);
        QFETCH(QString, summary);
        SimulatorOptions o;
        // The program name comes first, as in argv.
        QCOMPARE(int(o.parse(QStringList{"orvalix-sim"} + arguments)), outcome);
        // Help also leaves errorText() empty; only Error fills it.
        QCOMPARE(o.errorText().isEmpty(), outcome != int(SimulatorOptions::Outcome::Error));
        // Only Run sets the fields the summary reads.
        if (outcome != int(SimulatorOptions::Outcome::Run))
            return;
        // .arg(o.plugin, o.interface) fills %3 and %4 in one call; ints and bools print as
        // numbers.
        QCOMPARE(QString("%1 %2 %3 %4 %5 %6 %7 %8/%9 %10/%11")
                     .arg(o.batteries)
                     .arg(o.firstId)
                     .arg(o.plugin, o.interface)
                     .arg(o.periodMs)
                     .arg(o.dropAnswersPercent)
                     .arg(int(o.corruptCrc))
                     .arg(int(o.freezeLife))
                     .arg(o.freezeLifeId)
                     .arg(o.silentAfterS)
                     .arg(o.silentForS),
                 summary);
    }

    void bootDelay()
    {
        SimulatorOptions o;
        // --boot-delay takes milliseconds and is stored unchanged.
        QCOMPARE(o.parse({"orvalix-sim", "--boot-delay", "1500"}), SimulatorOptions::Outcome::Run);
        QCOMPARE(o.bootDelayMs, 1500);
    }

    // The virtual bus takes only what it can use; other plugins name their
    // interfaces freely.
    void virtualBusInterfaces_data()
    {
        QTest::addColumn<QString>("plugin");
        QTest::addColumn<QString>("interface");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("can1") << "virtualcan"
                              << "can1" << true;
        QTest::newRow("private bus") << "virtualcan"
                                     << "tcp://127.0.0.1:40123/can0" << true;
        QTest::newRow("localhost") << "virtualcan"
                                   << "tcp://localhost:40123/can1" << true;
        QTest::newRow("IPv6 loopback") << "virtualcan"
                                       << "tcp://[::1]:40123/can0" << true;
        QTest::newRow("no port: the default") << "virtualcan"
                                              << "tcp://127.0.0.1/can0" << true;
        // Refused: another scheme, an address part above 255, any other host name, port 0 or above
        // 65535, an empty port, channels such as 2 or 10, trailing text, and an empty name.
        QTest::newRow("other scheme") << "virtualcan"
                                      << "garbage://" << false;
        QTest::newRow("address out of range") << "virtualcan"
                                              << "tcp://999.1.1.1:1/can0" << false;
        QTest::newRow("host name") << "virtualcan"
                                   << "tcp://example:1/can0" << false;
        QTest::newRow("port 0") << "virtualcan"
                                << "tcp://127.0.0.1:0/can0" << false;
        QTest::newRow("port too large") << "virtualcan"
                                        << "tcp://127.0.0.1:70000/can0" << false;
        QTest::newRow("empty port") << "virtualcan"
                                    << "tcp://127.0.0.1:/can0" << false;
        QTest::newRow("channel 2") << "virtualcan"
                                   << "can2" << false;
        QTest::newRow("channel 10") << "virtualcan"
                                    << "tcp://127.0.0.1:40123/can10" << false;
        QTest::newRow("trailing text") << "virtualcan"
                                       << "can0x" << false;
        QTest::newRow("empty") << "virtualcan"
                               << "" << false;
        // Other plugins take any non-empty name.
        QTest::newRow("socketcan vcan0") << "socketcan"
                                         << "vcan0" << true;
        QTest::newRow("socketcan empty") << "socketcan"
                                         << "" << false;
    }
    void virtualBusInterfaces()
    {
        QFETCH(QString, plugin);
        QFETCH(QString, interface);
        QFETCH(bool, accepted);
        SimulatorOptions o;
        const auto outcome = o.parse({"orvalix-sim", "--plugin", plugin, "--interface", interface});
        QCOMPARE(outcome == SimulatorOptions::Outcome::Run, accepted);
        // Each refusal names the --interface option in its message.
        if (!accepted)
            QVERIFY(o.errorText().contains("--interface"));
    }

    void bootVersionIsFiveBytes()
    {
        SimulatorOptions o;
        // Ten hex digits become the five bytes of the boot version.
        QCOMPARE(o.parse({"orvalix-sim", "--boot-version", "4231303235"}), SimulatorOptions::Outcome::Run);
        QCOMPARE(o.bootVersion, QByteArray("B1025"));
    }

    // Repeated fault options add up; a step without :N holds for every package.
    void upgradeFaults()
    {
        SimulatorOptions o;
        // --upgrade-mute and --upgrade-refuse each add one rule. action() without a package number
        // asks about a step as a whole, and steps without a rule answer normally.
        QCOMPARE(o.parse({"orvalix-sim", "--upgrade-mute", "check", "--upgrade-refuse", "package:2"}),
                 SimulatorOptions::Outcome::Run);
        QCOMPARE(o.upgradeFaults.action("check"), UpgradeFaults::Action::Mute);
        QCOMPARE(o.upgradeFaults.action("package", 2), UpgradeFaults::Action::Refuse);
        QCOMPARE(o.upgradeFaults.action("package", 1), UpgradeFaults::Action::Answer);
        QCOMPARE(o.upgradeFaults.action("prepare"), UpgradeFaults::Action::Answer);
        QCOMPARE(o.upgradeFaults.summary(), QStringLiteral("no answer at check, refusal at package:2"));
    }

    void thresholdFile_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("values"); // index=value, ascending
        // Each line has nine comma-separated fields: the seventh is the default, the eighth the
        // index and the ninth an offset added to the default. 25 + 40 = 65 is stored at index 5,
        // and spaces around a field and CRLF line ends are tolerated.
        QTest::newRow("default plus offset")
            << QByteArray("7,3,120,0,130, mV ,3650,4,0\r\n8,3,120,1,131,C,25,5,40\n")
            << int(ThresholdFile::Loaded) << "4=3650 5=65";
        // -20 plus the offset 40 gives 20 at index 9.
        QTest::newRow("negative default wraps with the offset")
            << QByteArray("1,0,1,0,1,C,-20,9,40\n") << int(ThresholdFile::Loaded) << "9=20";
        // Reading stops at the first empty line, so the third line is never stored.
        QTest::newRow("empty line ends the file")
            << QByteArray("1,0,1,0,1,V,10,1,0\n2,0,1,1,2,V,20,2,0\n\n3,0,1,2,3,V,30,3,0\n")
            << int(ThresholdFile::Loaded) << "1=10 2=20";
        // A line with eight fields ends loading with Malformed but keeps the lines before it.
        QTest::newRow("eight fields stop loading")
            << QByteArray("1,0,1,0,1,V,10,1,0\n2,0,1,1,2,V,20,2\n3,0,1,2,3,V,30,3,0\n")
            << int(ThresholdFile::Malformed) << "1=10";
        // On a duplicate index the first line's value stays. Index 260 keeps only its low byte:
        // 260 & 0xFF = 4.
        QTest::newRow("first line of an index wins")
            << QByteArray("1,0,1,0,1,V,10,1,0\n2,0,1,1,2,V,20,1,0\n") << int(ThresholdFile::Loaded) << "1=10";
        QTest::newRow("only the low byte is the index")
            << QByteArray("1,0,1,0,1,V,10,260,0\n") << int(ThresholdFile::Loaded) << "4=10";
    }
    void thresholdFile()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, result);
        QFETCH(QString, values);
        // The file lives in a temporary directory that is removed when the test ends.
        QTemporaryDir dir;
        QFile file(dir.filePath("threshold.cfg"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();
        QHash<quint8, quint32> parameters;
        QString error;
        QCOMPARE(int(ThresholdFile::load(file.fileName(), &parameters, &error)), result);
        // The error text is empty exactly when the result is Loaded.
        QCOMPARE(error.isEmpty(), result == int(ThresholdFile::Loaded));
        QList<quint8> keys = parameters.keys();
        // QHash order is arbitrary, so the keys are sorted before building the index=value string.
        std::sort(keys.begin(), keys.end());
        QStringList seen;
        for (const quint8 key : keys)
            seen << QString("%1=%2").arg(key).arg(parameters.value(key));
        QCOMPARE(seen.join(' '), values);
    }

    void missingThresholdFile()
    {
        QHash<quint8, quint32> parameters;
        QString error;
        // A missing file returns CannotOpen, names the path in the error and adds nothing to the
        // map.
        QCOMPARE(ThresholdFile::load("/nonexistent/threshold.cfg", &parameters, &error),
                 ThresholdFile::CannotOpen);
        QVERIFY(error.contains("/nonexistent/threshold.cfg"));
        QVERIFY(parameters.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestSimulatorInputs)
#include "tst_simulatorinputs.moc"
