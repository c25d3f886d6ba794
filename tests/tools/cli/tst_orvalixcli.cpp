/*
 * Runs the orvalix-cli binary as a child process against orvalix-sim, each test on a fresh private
 * virtual bus. init creates the bus and points busbridge at it; cleanup stops the simulator before
 * dropping the bus. cli() runs one command and returns its exit code and both output streams.
 * traceFrames records the bus with the trace command and parses the candump-style log through
 * readLog. joinBus adds a plain Qt client that collects frames. A small DBC reader decodes the
 * exported database on its own terms, so its results can be compared with SignalValues.
 */
#include "PrivateBus.h"
#include "SimulatedBattery.h"

#include "FirmwareFiles.h"
#include "PtyPair.h"

#include "can/SignalCatalogue.h"
#include "can/SignalNames.h"
#include "can/SignalValues.h"
#include "history/RealTimeRecordingTableModel.h"

#include <QCanBus>
#include <QCanBusDevice>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <memory>

namespace {

// Outcome of one cli run; code stays -1 and both outputs stay empty on a timeout or a crash.
struct Run
{
    int code = -1;
    QByteArray out;
    QByteArray err;
};

struct LoggedFrame
{
    // Equality ignores timestamps, so a trace and a replay of it compare frame for frame.
    quint32 id;
    QByteArray data;
    bool operator==(const LoggedFrame &other) const { return id == other.id && data == other.data; }
};

QString binary(const QString &name)
{
    // Every binary is taken from the folder in ORVALIX_BIN_DIR.
    return QDir(qEnvironmentVariable("ORVALIX_BIN_DIR")).filePath(name);
}

// Frames of a candump log, read with a pattern of the test's own.
QVector<LoggedFrame> readLog(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Ten-digit seconds, six-digit fraction, interface can0, an eight-hex-digit identifier, then
    // the payload in hex; lines with three-digit identifiers do not match.
    static const QRegularExpression line(
        QStringLiteral("^\\(\\d{10}\\.\\d{6}\\) can0 ([0-9A-F]{8})#([0-9A-F]*)$"));
    QVector<LoggedFrame> frames;
    // Splitting on newlines leaves an empty last piece, which the empty check below skips.
    for (const QByteArray &text : file.readAll().split('\n')) {
        const QRegularExpressionMatch match = line.match(QString::fromLatin1(text));
        if (match.hasMatch())
            frames.append(
                {match.captured(1).toUInt(nullptr, 16), QByteArray::fromHex(match.captured(2).toLatin1())});
        else if (!text.isEmpty())
            frames.append({0xFFFFFFFF, text}); // shows up in any comparison
    }
    return frames;
}

// A small DBC reader written from the file format, apart from the
// program's exporter: big-endian signals walked from their most
// significant bit.
struct DbcSignal
{
    QString name;
    int startBit;
    int length;
    double scale;
    double offset;
};

QHash<quint32, QVector<DbcSignal>> readDbc(const QByteArray &text)
{
    // Only 8-byte messages match; any other length falls through unparsed.
    static const QRegularExpression message(QStringLiteral("^BO_ (\\d+) \\w+: 8 \\w+$"));
    // Only @0+ signals match, which in DBC means big-endian and unsigned; any other signal line is
    // skipped silently.
    static const QRegularExpression signal(
        QStringLiteral("^ SG_ (\\w+) : (\\d+)\\|(\\d+)@0\\+ \\(([-0-9.eE]+),([-0-9.eE]+)\\) "
                       "\\[[-0-9]+\\|[0-9]+\\] \"[^\"]*\" \\w+$"));
    QHash<quint32, QVector<DbcSignal>> messages;
    // Signals that appear before any BO_ line would go under identifier 0.
    quint32 current = 0;
    for (const QByteArray &raw : text.split('\n')) {
        const QString line = QString::fromLatin1(raw);
        QRegularExpressionMatch match = message.match(line);
        if (match.hasMatch()) {
            // DBC marks extended identifiers with bit 31; masking to 29 bits gives the identifier
            // as it is on the bus.
            current = quint32(match.captured(1).toULongLong() & 0x1FFFFFFF);
            // Creates the entry even for a message without signals, so it still counts in the
            // message total.
            messages[current];
            continue;
        }
        match = signal.match(line);
        if (match.hasMatch())
            messages[current].append({match.captured(1), match.captured(2).toInt(), match.captured(3).toInt(),
                                      match.captured(4).toDouble(), match.captured(5).toDouble()});
    }
    return messages;
}

// Reads length bits starting at startBit, most significant first. Within a byte the bit number
// falls; after bit 0 it jumps by 15 to bit 7 of the next byte. With start bit 7 and length 16, the
// walk takes bits 7..0 of byte 0, then bits 15..8, which are the bits of byte 1.
double decodeDbc(const DbcSignal &signal, const QByteArray &data)
{
    quint64 raw = 0;
    int bit = signal.startBit;
    for (int i = 0; i < signal.length; ++i) {
        raw = (raw << 1) | ((quint8(data.at(bit / 8)) >> (bit % 8)) & 1);
        bit = bit % 8 == 0 ? bit + 15 : bit - 1;
    }
    // The raw value is scaled and offset into the physical value: raw 100 with scale 0.1 and
    // offset -40 gives -30.
    return double(raw) * signal.scale + signal.offset;
}

} // namespace

Q_DECLARE_METATYPE(QStringList)

class TstOrvalixCli : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void helpOfEveryCommand_data();
    void helpOfEveryCommand();
    void refusals_data();
    void refusals();
    void scanListsTheBatteriesAsJson();
    void paramsWriteThenRead();
    void profileSavedFromOneBatteryIsAppliedToAll();
    void provisionIsSeenByAPlainBusClient();
    void provisionRefusesANewIdWithOthersOnTheBus();
    void historyReadWritesEveryEventAndClearsOnlyWhenAsked();
    void recordWritesTheRecordingColumns();
    void watchPrintsTheChosenValuesAsJsonLines();
    void traceIsAcceptedByLog2ascAndReplaysToTheSameFrames();
    void ctrlCEndsAJobBetweenTwoRequests();
    void upgradeOverTheSerialPort();
    void replaySkipsMalformedLinesWithTheirNumbers();
    void dbcDecodesABroadcastAsTheProgramDoes();
    void upgradeFlashesABinAndRefusesADamagedS19();

private:
    void startSimulator(const QStringList &arguments);
    Run cli(const QStringList &arguments, int timeoutMs = 60000);
    QVector<LoggedFrame> traceFrames(const QString &path, double seconds);
    // A plain Qt client on the private bus, collecting what it sees.
    std::unique_ptr<QCanBusDevice> joinBus(QVector<QCanBusFrame> *seen);

    std::unique_ptr<PrivateBus> mBus;
    std::unique_ptr<QProcess> mSimulator;
    QTemporaryDir mDir;
};

// No test passes an interface to the cli, so it reaches this test's bus through busbridge.
void TstOrvalixCli::init()
{
    mBus = std::make_unique<PrivateBus>();
    QVERIFY(mBus->isValid());
    mBus->selectForBusbridge();
}

void TstOrvalixCli::cleanup()
{
    // The simulator is terminated and awaited before the bus it is on is destroyed.
    if (mSimulator) {
        mSimulator->terminate();
        mSimulator->waitForFinished(5000);
    }
    mSimulator.reset();
    mBus.reset();
}

void TstOrvalixCli::startSimulator(const QStringList &arguments)
{
    mSimulator = std::make_unique<QProcess>();
    mSimulator->setProgram(binary("orvalix-sim"));
    // Each simulator joins this test's bus and broadcasts every 100 ms; the caller's arguments
    // come after these.
    mSimulator->setArguments(QStringList{"--interface", mBus->interfaceName(), "--period", "100"} +
                             arguments);
    mSimulator->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    mSimulator->start();
    // The first output is taken as the sign that the simulator is on the bus.
    QVERIFY(mSimulator->waitForReadyRead(10000));
}

Run TstOrvalixCli::cli(const QStringList &arguments, int timeoutMs)
{
    QProcess process;
    process.start(binary("orvalix-cli"), arguments);
    Run run;
    // On a timeout the process is killed and reaped, and the run comes back with code -1 and no
    // output.
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    // A crash also reports -1, so tests can tell it apart from any real exit code.
    run.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

QVector<LoggedFrame> TstOrvalixCli::traceFrames(const QString &path, double seconds)
{
    // On a failed run stderr goes to the test log and an empty vector comes back, which fails the
    // size checks in the callers.
    const Run run = cli({"trace", "--output", path, "--duration", QString::number(seconds), "--json"});
    if (run.code != 0)
        qWarning() << run.err;
    return run.code == 0 ? readLog(path) : QVector<LoggedFrame>();
}

std::unique_ptr<QCanBusDevice> TstOrvalixCli::joinBus(QVector<QCanBusFrame> *seen)
{
    std::unique_ptr<QCanBusDevice> client(
        QCanBus::instance()->createDevice("virtualcan", mBus->interfaceName()));
    // No client on failure; callers check with QVERIFY(client).
    if (!client || !client->connectDevice())
        return nullptr;
    QCanBusDevice *device = client.get();
    // Frames are appended to *seen from the event loop, so seen must outlive the client; the
    // connection ends when the client is destroyed.
    connect(device, &QCanBusDevice::framesReceived, this,
            [device, seen] { *seen += device->readAllFrames(); });
    // The runs block this thread: be on the bus, hearing the simulator's
    // broadcasts, before one starts.
    if (!QTest::qWaitFor([seen] { return !seen->isEmpty(); }, 5000))
        return nullptr;
    return client;
}

void TstOrvalixCli::helpOfEveryCommand_data()
{
    // One row per command, each checked for its own help page.
    QTest::addColumn<QString>("command");
    for (const char *name :
         {"scan", "watch", "params", "provision", "history", "record", "upgrade", "trace", "dbc"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

void TstOrvalixCli::helpOfEveryCommand()
{
    QFETCH(QString, command);
    const Run run = cli({command, "--help"});
    QCOMPARE(run.code, 0);
    // The help must show a SYNOPSIS heading followed by the command's usage line, plus an EXIT
    // STATUS section, and leave stderr empty.
    QVERIFY(run.out.contains("SYNOPSIS\n  orvalix-cli " + command.toLatin1()));
    QVERIFY(run.out.contains("EXIT STATUS"));
    QVERIFY(run.err.isEmpty());
}

void TstOrvalixCli::refusals_data()
{
    // In these rows, argument errors expect code 2 and failures met while running expect code 1.
    QTest::addColumn<bool>("withSimulator");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");

    QTest::newRow("no command") << false << QStringList() << 2 << "COMMANDS";
    QTest::newRow("unknown command") << false << QStringList{"flash"} << 2 << "unknown command";
    QTest::newRow("unknown option") << false << QStringList{"scan", "--fast"} << 2 << "Unknown option";
    QTest::newRow("battery missing") << false << QStringList{"params", "read"} << 2
                                     << "--battery N is required";
    // Ids run from 0 to 27, so 28 is the first one refused.
    QTest::newRow("battery out of range")
        << false << QStringList{"params", "read", "--battery", "28"} << 2 << "from 0 to 27";
    // 4294967296 is 2^32, one past the largest 32-bit value.
    QTest::newRow("value out of range")
        << true << QStringList{"params", "write", "--battery", "0", "--set", "4=4294967296"} << 2
        << "out of range";
    QTest::newRow("unknown parameter")
        << true << QStringList{"params", "write", "--battery", "0", "--set", "250=1"} << 2
        << "no parameter with index 250";
    QTest::newRow("clear without yes")
        << false << QStringList{"history", "read", "--battery", "0", "--csv", "x.csv", "--clear"} << 2
        << "--yes";
    // 33 characters, one past the limit of 32.
    QTest::newRow("code too long") << false
                                   << QStringList{"provision", "--battery", "0", "--battery-code",
                                                  QString(33, 'A')}
                                   << 2 << "at most 32";
    QTest::newRow("bad format") << false << QStringList{"watch", "--format", "xml"} << 2
                                << "table, csv or jsonl";
    QTest::newRow("missing library") << false << QStringList{"scan", "--vci", "/nonexistent/libnone.so"} << 1
                                     << "cannot load the adapter library";
    // With no simulator on the bus, nothing is heard in the one second of listening.
    QTest::newRow("absent bus") << false << QStringList{"scan", "--listen", "1"} << 1 << "no battery heard";
    // The simulator's two batteries are 0 and 1, so 9 is absent.
    QTest::newRow("unknown battery") << true
                                     << QStringList{"params", "read", "--battery", "9", "--listen", "1"} << 1
                                     << "battery 9 is not on the bus";
    QTest::newRow("not a firmware file")
        << false << QStringList{"upgrade", "notes.txt", "--battery", "0"} << 1 << "not a .bin or .s19 file";
    QTest::newRow("unreadable firmware")
        << false << QStringList{"upgrade", "/nonexistent/a.bin", "--battery", "0"} << 1
        << "cannot open a.bin";
}

void TstOrvalixCli::refusals()
{
    QFETCH(bool, withSimulator);
    QFETCH(QStringList, arguments);
    QFETCH(int, code);
    QFETCH(QString, message);
    // The simulator is started only for rows whose refusal needs a battery to answer.
    if (withSimulator)
        startSimulator({"--batteries", "2"});
    const Run run = cli(arguments);
    QCOMPARE(run.code, code);
    // The expected text must appear in stderr, which is printed if the check fails.
    QVERIFY2(run.err.contains(message.toUtf8()), run.err.constData());
}

void TstOrvalixCli::scanListsTheBatteriesAsJson()
{
    startSimulator({"--batteries", "4"});
    // Batteries come out ordered by id: with 4 batteries and the default first id they are 0 to 3.
    const Run run = cli({"scan", "--json", "--listen", "1.5"});
    QCOMPARE(run.code, 0);
    const QJsonArray batteries = QJsonDocument::fromJson(run.out).object().value("batteries").toArray();
    QCOMPARE(batteries.size(), 4);
    for (int i = 0; i < 4; ++i) {
        const QJsonObject battery = batteries.at(i).toObject();
        QCOMPARE(battery.value("id").toInt(), i);
        QVERIFY(!battery.value("firmware").toString().isEmpty());
        QVERIFY(!battery.value("batteryCode").toString().isEmpty());
        QVERIFY(battery.value("voltage").toDouble() > 0);
        QVERIFY(battery.value("soc").toDouble() >= 0 && battery.value("soc").toDouble() <= 100);
    }
}

void TstOrvalixCli::paramsWriteThenRead()
{
    startSimulator({"--batteries", "3"});
    // Parameter 4 of battery 2 is set to 3611, then every parameter is read back and each must
    // report ok.
    Run run = cli({"params", "write", "--battery", "2", "--set", "4=3611", "--json"});
    QCOMPARE(run.code, 0);
    run = cli({"params", "read", "--battery", "2", "--json"});
    QCOMPARE(run.code, 0);
    const QJsonArray parameters = QJsonDocument::fromJson(run.out).object().value("parameters").toArray();
    QVERIFY(parameters.size() > 1);
    bool seen = false;
    for (const QJsonValue &value : parameters) {
        QVERIFY(value.toObject().value("ok").toBool());
        if (value.toObject().value("index").toInt() == 4) {
            QCOMPARE(value.toObject().value("value").toInt(), 3611);
            seen = true;
        }
    }
    QVERIFY(seen);
    // Battery 1 was not asked for and keeps its value.
    run = cli({"params", "read", "--battery", "1", "--item", "4", "--json"});
    QCOMPARE(run.code, 0);
    // Only battery 2 was written, so battery 1 still holds a value other than 3611.
    QVERIFY(QJsonDocument::fromJson(run.out)
                .object()
                .value("parameters")
                .toArray()
                .at(0)
                .toObject()
                .value("value")
                .toInt() != 3611);
}

void TstOrvalixCli::profileSavedFromOneBatteryIsAppliedToAll()
{
    startSimulator({"--batteries", "3"});
    const QString profile = mDir.filePath("line.json");
    QCOMPARE(cli({"params", "write", "--battery", "0", "--set", "4=3611"}).code, 0);
    Run run = cli({"params", "save", "--battery", "0", "--profile", profile, "--json"});
    QCOMPARE(run.code, 0);
    // The profile holds 81 items, the same total the interrupted read reports below.
    QCOMPARE(QJsonDocument::fromJson(run.out).object().value("items").toInt(), 81);

    // Verifying against all batteries fails, because batteries 1 and 2 still differ in parameter
    // 4.
    run = cli({"params", "verify", "--profile", profile, "--all"});
    QCOMPARE(run.code, 1);
    QVERIFY2(run.err.contains("battery 1, parameter 4: holds") && run.err.contains("battery 2, parameter 4"),
             run.err.constData());

    run = cli({"params", "apply", "--profile", profile, "--battery", "1", "--battery", "2", "--json"});
    QCOMPARE(run.code, 0);
    const QJsonArray batteries = QJsonDocument::fromJson(run.out).object().value("batteries").toArray();
    QCOMPARE(batteries.size(), 2);
    for (const QJsonValue &battery : batteries) {
        QCOMPARE(battery.toObject().value("outcome").toString(), QStringLiteral("verified"));
        // Each battery is written just the one differing item, then verified.
        QCOMPARE(battery.toObject().value("written").toInt(), 1);
    }
    // After the apply, every battery matches the profile.
    QCOMPARE(cli({"params", "verify", "--profile", profile, "--all"}).code, 0);

    QFile damaged(mDir.filePath("damaged.json"));
    QVERIFY(damaged.open(QIODevice::WriteOnly));
    damaged.write("{\"format\": ");
    damaged.close();
    // A truncated JSON profile is refused with code 1.
    run = cli({"params", "apply", "--profile", damaged.fileName(), "--all"});
    QCOMPARE(run.code, 1);
    QVERIFY2(run.err.contains("cannot use the profile"), run.err.constData());
}

void TstOrvalixCli::provisionIsSeenByAPlainBusClient()
{
    startSimulator({"--batteries", "1", "--first-id", "3"});
    QVector<QCanBusFrame> seen;
    // The client is on the bus before the run, so it collects every frame the run sends.
    const std::unique_ptr<QCanBusDevice> client = joinBus(&seen);
    QVERIFY(client);

    const Run run = cli({"provision", "--battery", "3", "--new-id", "5", "--battery-code", "SN-0042",
                         "--model-code", "LFP48", "--sync-clock", "--json"});
    QCOMPARE(run.code, 0);
    const QJsonObject result = QJsonDocument::fromJson(run.out).object();
    QCOMPARE(result.value("id").toInt(), 5);
    // Four entries, one for each change asked for: new id, battery code, model code and clock.
    QCOMPARE(result.value("done").toArray().size(), 4);
    // Frames arrive through the event loop, so QTRY waits for a frame with identifier 0 whose
    // single byte is the new id 5.
    QTRY_VERIFY(std::any_of(seen.begin(), seen.end(), [](const QCanBusFrame &f) {
        return f.frameId() == 0 && f.payload() == QByteArray(1, 5);
    }));
    QByteArray code;
    // The battery code is gathered from the payloads after the first byte, in arrival order.
    for (const QCanBusFrame &frame : seen)
        if (frame.frameId() == 0x18A00380)
            code += frame.payload().mid(1);
    QVERIFY(code.startsWith("SN-0042"));
    QVERIFY(std::any_of(seen.begin(), seen.end(),
                        [](const QCanBusFrame &f) { return f.frameId() == 0x18830380; }));

    // A later scan finds the battery under its new id, carrying the new codes.
    const Run scan = cli({"scan", "--json", "--listen", "1.5"});
    const QJsonObject battery =
        QJsonDocument::fromJson(scan.out).object().value("batteries").toArray().at(0).toObject();
    QCOMPARE(battery.value("id").toInt(), 5);
    QCOMPARE(battery.value("batteryCode").toString(), QStringLiteral("SN-0042"));
    QCOMPARE(battery.value("modelCode").toString(), QStringLiteral("LFP48"));
}

void TstOrvalixCli::provisionRefusesANewIdWithOthersOnTheBus()
{
    startSimulator({"--batteries", "2"});
    QVector<QCanBusFrame> seen;
    const std::unique_ptr<QCanBusDevice> client = joinBus(&seen);
    QVERIFY(client);

    const Run run =
        cli({"provision", "--battery", "1", "--new-id", "5", "--battery-code", "X", "--listen", "1"});
    // With two batteries on the bus, the change of id is refused with code 1 before anything is
    // written.
    QCOMPARE(run.code, 1);
    QVERIFY2(run.err.contains("connect battery 1 alone"), run.err.constData());
    QVERIFY(run.err.contains("nothing written"));
    QTest::qWait(1000); // what the run sent has reached the client
    // The check fails on any collected frame with identifier 0 or a low byte of 0x80, the
    // simulator's broadcasts included.
    for (const QCanBusFrame &frame : seen)
        QVERIFY2((frame.frameId() & 0xFF) != 0x80 && frame.frameId() != 0,
                 qPrintable(QString::number(frame.frameId(), 16)));
}

void TstOrvalixCli::historyReadWritesEveryEventAndClearsOnlyWhenAsked()
{
    startSimulator({"--batteries", "1"});
    const QString csv = mDir.filePath("events.csv");
    Run run = cli({"history", "read", "--battery", "0", "--csv", csv, "--json"});
    QCOMPARE(run.code, 0);
    QJsonObject result = QJsonDocument::fromJson(run.out).object();
    const int events = result.value("events").toInt();
    QVERIFY(events > 0);
    QCOMPARE(events, result.value("expected").toInt());
    QCOMPARE(result.value("cleared").toBool(), false);
    QFile file(csv);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // One header line plus one line per event, each ending in a newline.
    QCOMPARE(file.readAll().count('\n'), events + 1);

    // Clearing needs --yes; the read that follows finds 0 events, which also shows the first read
    // cleared nothing.
    run = cli({"history", "read", "--battery", "0", "--csv", csv, "--clear", "--yes", "--json"});
    QCOMPARE(run.code, 0);
    QCOMPARE(QJsonDocument::fromJson(run.out).object().value("cleared").toBool(), true);
    run = cli({"history", "read", "--battery", "0", "--csv", csv, "--json"});
    QCOMPARE(run.code, 0);
    QCOMPARE(QJsonDocument::fromJson(run.out).object().value("events").toInt(), 0);
}

void TstOrvalixCli::recordWritesTheRecordingColumns()
{
    startSimulator({"--batteries", "2"});
    const QString csv = mDir.filePath("record.csv");
    const Run run = cli({"record", "--battery", "0,1", "--csv", csv, "--duration", "5", "--json"});
    QCOMPARE(run.code, 0);
    QFile file(csv);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    QCOMPARE(QString::fromUtf8(lines.first()).trimmed(), RealTimeRecordingTableModel::header().join(','));
    QSet<QByteArray> ids;
    for (int i = 1; i < lines.size(); ++i)
        if (!lines.at(i).trimmed().isEmpty()) {
            // Every data row has exactly ColumnCount fields, and field 2 carries the battery id;
            // two batteries give two distinct ids.
            QCOMPARE(lines.at(i).split(',').size(), RealTimeRecordingTableModel::ColumnCount);
            ids.insert(lines.at(i).split(',').at(2));
        }
    QCOMPARE(ids.size(), 2);
    // The line count less the header and the empty piece after the final newline.
    QCOMPARE(QJsonDocument::fromJson(run.out).object().value("rows").toInt(), lines.size() - 2);
}

void TstOrvalixCli::watchPrintsTheChosenValuesAsJsonLines()
{
    startSimulator({"--batteries", "3"});
    // Signals are chosen by name and by index 5.
    const Run run = cli({"watch", "--battery", "1", "--signal", "PackVoltage,StateOfCharge", "--signal", "5",
                         "--format", "jsonl", "--duration", "2"});
    QCOMPARE(run.code, 0);
    int lines = 0;
    for (const QByteArray &line : run.out.split('\n')) {
        if (line.isEmpty())
            continue;
        QJsonParseError error;
        const QJsonObject object = QJsonDocument::fromJson(line, &error).object();
        QCOMPARE(error.error, QJsonParseError::NoError);
        QCOMPARE(object.value("battery").toInt(), 1);
        const QStringList keys = object.value("values").toObject().keys();
        // QJsonObject returns its keys sorted, and the list expects index 5 to come out as
        // BatteryStatus.
        QCOMPARE(keys, (QStringList{"BatteryStatus", "PackVoltage", "StateOfCharge"}));
        ++lines;
    }
    // Two seconds of watching must produce more than three lines.
    QVERIFY(lines > 3);
}

void TstOrvalixCli::traceIsAcceptedByLog2ascAndReplaysToTheSameFrames()
{
    startSimulator({"--batteries", "2"});
    const QString log = mDir.filePath("field.log");
    const QVector<LoggedFrame> original = traceFrames(log, 1.5);
    QVERIFY(original.size() > 50);

    QProcess log2asc;
    // log2asc must accept the trace and turn every frame into an Rx line of the asc file.
    log2asc.start("log2asc", {"-I", log, "-O", mDir.filePath("field.asc"), "can0"});
    QVERIFY(log2asc.waitForFinished(10000));
    QCOMPARE(log2asc.exitCode(), 0);
    QFile asc(mDir.filePath("field.asc"));
    QVERIFY(asc.open(QIODevice::ReadOnly));
    QCOMPARE(asc.readAll().count("Rx"), original.size());

    // Played back on a bus of its own, over and over.
    cleanup();
    // A fresh bus, so the second trace hears only the replay.
    init();
    // Replayed in a loop at four times speed, so 3 seconds of tracing cover the 1.5-second
    // recording more than once.
    startSimulator({"--replay", log, "--loop", "--speed", "4"});
    const QVector<LoggedFrame> replayed = traceFrames(mDir.filePath("replayed.log"), 3);
    // Finds the first original frame in the replay; the whole original sequence must then follow
    // in order.
    const int start = replayed.indexOf(original.first());
    QVERIFY(start >= 0);
    QVERIFY(replayed.size() - start >= original.size());
    QVERIFY(replayed.mid(start, original.size()) == original);
    mSimulator->terminate();
    QVERIFY(mSimulator->waitForFinished(5000));
}

void TstOrvalixCli::ctrlCEndsAJobBetweenTwoRequests()
{
    // No answer ever comes, so each parameter takes its three attempts.
    startSimulator({"--batteries", "1", "--drop-answers", "100"});
    QProcess process;
    // Reading from stderr makes waitForReadyRead wait for the progress output.
    process.setReadChannel(QProcess::StandardError);
    process.start(binary("orvalix-cli"), {"params", "read", "--battery", "0"});
    QVERIFY(process.waitForReadyRead(10000)); // the progress has begun
    QVERIFY(process.readAllStandardError().startsWith("0%"));
    ::kill(pid_t(process.processId()), SIGINT);
    QVERIFY(process.waitForFinished(10000));
    QCOMPARE(process.exitCode(), 1);
    const QByteArray err = process.readAllStandardError();
    QVERIFY2(err.contains("interrupted: 0 of 81 parameters done, nothing more sent"), err.constData());
    // An interrupted run prints nothing on stdout.
    QVERIFY(process.readAllStandardOutput().isEmpty());
}

void TstOrvalixCli::upgradeOverTheSerialPort()
{
    PtyPair ports;
    QVERIFY(ports.isValid());
    // The simulator serves the peer end and the cli uses the host end, as if joined by a
    // null-modem cable.
    startSimulator({"--batteries", "1", "--serial", ports.peerEnd()});
    QFile bin(mDir.filePath("serial.bin"));
    QVERIFY(bin.open(QIODevice::WriteOnly));
    // The image names the simulator's own boot version, followed by the new firmware version, in
    // 1024 bytes.
    bin.write(FirmwareFiles::image(SimulatedBattery::DefaultBootVersion, "FW-2.1.0", 1024));
    bin.close();
    // Flashing gets a 120-second limit instead of the default 60.
    const Run run = cli({"upgrade", bin.fileName(), "--serial", ports.hostEnd(), "--json"}, 120000);
    QVERIFY2(run.code == 0, run.err.constData());
    QCOMPARE(QJsonDocument::fromJson(run.out).object().value("ok").toBool(), true);
}

void TstOrvalixCli::replaySkipsMalformedLinesWithTheirNumbers()
{
    const QString log = mDir.filePath("damaged.log");
    QFile file(log);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("(1700000000.000000) can0 02008003#01F40BB8C83E8001\n"
               "(1700000000.000100) can0 12345#00\n"
               "garbage\n"
               "(1700000000.000200) can0 02008004#01F40BB8C83E8001\n");
    file.close();
    QProcess replay;
    replay.start(binary("orvalix-sim"), {"--interface", mBus->interfaceName(), "--replay", log});
    QVERIFY(replay.waitForFinished(10000));
    QCOMPARE(replay.exitCode(), 0);
    const QByteArray err = replay.readAllStandardError();
    // Lines are numbered from 1 in the messages, and each bad line is skipped rather than ending
    // the replay.
    QVERIFY2(err.contains("damaged.log:2: identifier \"12345\" has neither 3 nor 8 digits; line skipped"),
             err.constData());
    QVERIFY2(err.contains("damaged.log:3: "), err.constData());
    // The two valid frames are sent, and the replay still exits with code 0.
    QVERIFY(replay.readAllStandardOutput().contains("stopped after 2 frames"));
}

void TstOrvalixCli::dbcDecodesABroadcastAsTheProgramDoes()
{
    const QString dbc = mDir.filePath("orvalix.dbc");
    const Run run = cli({"dbc", "--output", dbc});
    QCOMPARE(run.code, 0);
    QFile file(dbc);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QHash<quint32, QVector<DbcSignal>> messages = readDbc(file.readAll());
    // The export must hold 26 × 28 = 728 messages.
    QCOMPARE(messages.size(), 26 * 28);

    startSimulator({"--batteries", "2", "--first-id", "26"});
    const QVector<LoggedFrame> frames = traceFrames(mDir.filePath("broadcast.log"), 1.5);
    SignalValues program;
    QSet<int> compared;
    for (const LoggedFrame &frame : frames) {
        if (!messages.contains(frame.id))
            continue;
        // The same frame goes to the program's decoder, so each DBC signal can be compared with
        // the program's value.
        program.OnNewCanFrame(frame.id, frame.data, 0);
        for (const DbcSignal &signal : messages.value(frame.id)) {
            const int index = SignalNames::index(signal.name);
            QVERIFY2(index >= 0, qPrintable(signal.name));
            const SignalDescriptor &descriptor = SignalCatalogue::rows().at(size_t(index)).descriptor;
            // Values are kept per battery, and the battery is the low byte of the frame
            // identifier.
            const QVariant value = program.value(frame.id & 0xFF, index);
            // The expected number is read as the descriptor's type: real kinds as float, a
            // negative offset as signed, anything else as unsigned.
            const double expected = descriptor.kind == SignalDescriptor::RealKind ? double(value.toFloat())
                                    : descriptor.offset < 0                       ? double(value.toInt())
                                                                                  : double(value.toUInt());
            const double decoded = decodeDbc(signal, frame.data);
            // A relative tolerance with a floor of 1: an expected 3550 allows 0.00355, an expected
            // 0.5 allows 1e-6.
            QVERIFY2(
                qAbs(decoded - expected) <= 1e-6 * qMax(1.0, qAbs(expected)),
                qPrintable(
                    QStringLiteral("%1: dbc %2, program %3").arg(signal.name).arg(decoded).arg(expected)));
            compared.insert(index);
        }
    }
    // Every catalogue signal must be compared at least once.
    QCOMPARE(compared.size(), SignalCatalogue::SignalCount);
}

void TstOrvalixCli::upgradeFlashesABinAndRefusesADamagedS19()
{
    startSimulator({"--batteries", "1"});
    const QByteArray image = FirmwareFiles::image("BOOT1", "FW-2.0.0", 2048);
    QFile bin(mDir.filePath("new.bin"));
    QVERIFY(bin.open(QIODevice::WriteOnly));
    bin.write(image);
    bin.close();
    Run run = cli({"upgrade", bin.fileName(), "--battery", "0", "--json"}, 120000);
    QVERIFY2(run.code == 0, run.err.constData());
    QCOMPARE(QJsonDocument::fromJson(run.out).object().value("ok").toBool(), true);
    // After the upgrade, a scan reports the firmware version written into the image.
    run = cli({"scan", "--json", "--listen", "1.5"});
    QCOMPARE(QJsonDocument::fromJson(run.out)
                 .object()
                 .value("batteries")
                 .toArray()
                 .at(0)
                 .toObject()
                 .value("firmware")
                 .toString(),
             QStringLiteral("FW-2.0.0"));

    QStringList lines = FirmwareFiles::s19Lines(image);
    // lines[2] is the second S3 record. Characters 12 and 13 follow "S3", the count and the four
    // address bytes, so they are the first data byte, now replaced with non-hex text.
    lines[2].replace(12, 2, "ZZ");
    QFile s19(mDir.filePath("damaged.s19"));
    QVERIFY(s19.open(QIODevice::WriteOnly));
    // Each record already ends in CRLF, so the lines are joined with nothing between them.
    s19.write(lines.join(QString()).toLatin1());
    s19.close();
    run = cli({"upgrade", s19.fileName(), "--battery", "0"});
    QCOMPARE(run.code, 1);
    QVERIFY2(run.err.contains("damaged at line 3") && run.err.contains("nothing sent"), run.err.constData());
}

QTEST_GUILESS_MAIN(TstOrvalixCli)
#include "tst_orvalixcli.moc"
