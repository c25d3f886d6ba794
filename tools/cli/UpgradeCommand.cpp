/*
 * Flashes firmware through one of three paths: a .bin over the serial boot loader, a .bin over CAN
 * after its boot version matches the battery's, or an .s19 over CAN when the target battery is
 * alone on the bus. Every path parses the file with FirmwareFile first and refuses a bad file
 * before anything is sent. Each path then starts the upgrade on its service and hands over to
 * follow, which waits for a finished signal, a 30 s stall or Ctrl-C. report then prints the
 * outcome as JSON or text.
 */
#include "UpgradeCommand.h"

#include "BusSession.h"
#include "CliArguments.h"
#include "Interrupt.h"

#include "Checksum.h"
#include "FirmwareFile.h"
#include "can/CanService.h"
#include "serial/UartService.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonObject>
#include <limits>

namespace {

constexpr int BootAnswerMs = 2500; // the query's own time-out is 2000 ms
// An upgrade that reports nothing for this long has stalled.
constexpr int StallMs = 30000;

// What the firmware dialog refuses, in its words.
QString fileError(const FirmwareFile::Parsed &parsed, const QString &name)
{
    // Maps each parse error to the dialog's wording. Error::None gives an empty text, and callers
    // call this only after an error.
    switch (parsed.error) {
    case FirmwareFile::Error::CannotOpen:
        return QStringLiteral("cannot open %1").arg(name);
    case FirmwareFile::Error::TooShort:
        return QStringLiteral("%1 is too short for a firmware image: it needs at least 5 bytes").arg(name);
    case FirmwareFile::Error::NoData:
        return QStringLiteral("%1 holds no S1, S2, S3 or S5 record").arg(name);
    case FirmwareFile::Error::Damaged:
        return QStringLiteral("%1 is damaged at line %2: it is not a valid S-record")
            .arg(name)
            .arg(parsed.line);
    case FirmwareFile::Error::TooLarge:
        // The byte limit is computed in qint64, so the product of package count and package size
        // cannot overflow an int.
        return QStringLiteral("%1 is too large: an image can have at most %2 packages of %3 bytes (%4 bytes)")
            .arg(name)
            .arg(FirmwareFile::MaxPackages)
            .arg(FirmwareFile::PackageSize)
            .arg(qint64(FirmwareFile::MaxPackages) * FirmwareFile::PackageSize);
    case FirmwareFile::Error::NoEndRecord:
        return QStringLiteral("%1 has no end record (S7, S8 or S9): the file may be cut short").arg(name);
    case FirmwareFile::Error::None:
        break;
    }
    return QString();
}

// Follows an upgrade to its result: false when it failed, stalled or was
// interrupted (then stop() is called and the reason is in why).
template <typename Source, typename Progress, typename Finished>
bool follow(const Source *source, Progress progress, Finished finished, CliOutput &output,
            const std::function<void()> &stop, QString *why)
{
    // State shared with the signal handlers. Tying both connections to the local context object
    // disconnects them when follow returns, before this state goes out of scope.
    bool ended = false;
    bool success = false;
    int percent = 0;
    QElapsedTimer sinceNews;
    sinceNews.start();
    QObject context;
    QObject::connect(source, progress, &context, [&](int value) {
        percent = value;
        // Restarting the timer on each report measures the stall from the last progress report,
        // not from the start.
        sinceNews.restart();
        output.progress(value, 100, QStringLiteral("upgrading"));
    });
    QObject::connect(source, finished, &context, [&](bool result) {
        ended = true;
        success = result;
    });
    // There is no overall limit. A return without the finished signal is a stall or Ctrl-C, and
    // Interrupt::requested tells them apart below.
    BusSession::waitUntil([&] { return ended || sinceNews.elapsed() > StallMs; },
                          std::numeric_limits<int>::max());
    output.endProgress();
    // A finished signal takes precedence over a stall that elapsed at the same time, and stop() is
    // then not called.
    if (ended) {
        if (!success)
            *why = QStringLiteral("the battery refused the upgrade at %1%").arg(percent);
        return success;
    }
    stop();
    *why = Interrupt::requested()
               ? QStringLiteral("interrupted at %1%; the battery keeps its boot loader").arg(percent)
               : QStringLiteral("no progress for %1 s at %2%").arg(StallMs / 1000).arg(percent);
    return false;
}

// In JSON mode the object is printed even on failure, and the failure text follows. The plain
// success line appears only without JSON.
int report(CliContext &context, const QString &path, const QString &target, bool success, const QString &why)
{
    if (context.json)
        context.output.json(QJsonObject{{"file", path}, {"target", target}, {"ok", success}});
    if (!success)
        return context.output.fail(QStringLiteral("%1: %2").arg(target, why));
    if (!context.json)
        context.output.out() << path << " flashed into " << target << "\n";
    return CliOutput::Success;
}

int upgradeSerial(CliContext &context, const QString &path, const QString &port)
{
    const QString name = QFileInfo(path).fileName();
    // The extension check is case-sensitive, so "FW.BIN" is refused.
    if (!path.endsWith(QLatin1String(".bin")))
        return context.output.fail(QStringLiteral("%1: the serial upgrade takes a .bin file").arg(name));
    const FirmwareFile::Parsed parsed = FirmwareFile::parseBinary(path);
    if (parsed.error != FirmwareFile::Error::None)
        return context.output.fail(fileError(parsed, name) + QStringLiteral("; nothing sent"));
    UartService uart;
    QString why;
    // Each state text from the serial service is passed on as a message as it arrives.
    QObject::connect(&uart, &UartService::newState,
                     [&](const QString &state) { context.output.message(state); });
    uart.startUpgrading(port, parsed.image);
    const bool success = follow(
        &uart, &UartService::upgradeProgress, &UartService::upgradeResult, context.output,
        [&] { uart.stopUpgrading(); }, &why);
    return report(context, path, QStringLiteral("serial port %1").arg(port), success, why);
}

// A record upgrade's frames carry no address: only a battery alone on the
// bus can be the one that takes it.
QString checkAlone(BusSession &bus, int battery)
{
    // The same rule as for a new device ID: remove the target's own ID, and any remaining ID
    // refuses the upgrade.
    QVector<quint8> others = bus.listen();
    others.removeAll(quint8(battery));
    if (others.isEmpty())
        return QString();
    return QStringLiteral(
               "an S-record upgrade reaches every battery on the bus, and %1 more are there: connect "
               "battery %2 alone")
        .arg(others.size())
        .arg(battery);
}

int upgradeCan(CliContext &context, const QString &path, int battery)
{
    CliOutput &output = context.output;
    const QString name = QFileInfo(path).fileName();
    // The extension chooses the parser and the CAN path. A file that is neither .bin nor .s19 is
    // refused before parsing.
    const bool binary = path.endsWith(QLatin1String(".bin"));
    if (!binary && !path.endsWith(QLatin1String(".s19")))
        return output.fail(QStringLiteral("%1 is not a .bin or .s19 file").arg(name));
    const FirmwareFile::Parsed parsed =
        binary ? FirmwareFile::parseBinary(path) : FirmwareFile::parseSRecord(path);
    if (parsed.error != FirmwareFile::Error::None)
        return output.fail(fileError(parsed, name) + QStringLiteral("; nothing sent"));

    BusSession bus(context.bus, output);
    if (!bus.open() || !bus.requireBattery(battery))
        return CliOutput::Failed;
    CanService &service = bus.service();
    const QString target = QStringLiteral("battery %1").arg(battery);
    QString why;
    // The record path passes no battery ID to the service, hence the alone check first.
    if (!binary) {
        const QString refusal = checkAlone(bus, battery);
        if (!refusal.isEmpty())
            return output.fail(refusal + QStringLiteral("; nothing sent"));
        service.startRecordUpgrade(parsed.lines, int(parsed.checkValue), parsed.version);
        const bool success = follow(
            &service, &CanService::upgradeProgress, &CanService::upgradeFinished, output,
            [&] { service.stopRecordUpgrade(); }, &why);
        return report(context, path, target, success, why);
    }
    // The boot version is the first BootVersionSize bytes of the image. It is sent in the query
    // and compared byte for byte with the battery's answer.
    const QByteArray fileBoot = parsed.image.left(FirmwareFile::BootVersionSize);
    QByteArray boardBoot;
    bool answered = false;
    // This connection has no context object, so it stays for the service's lifetime. answered only
    // ever turns true.
    QObject::connect(&service, &CanService::bootVersion, [&](const QByteArray &version) {
        boardBoot = version;
        answered = true;
    });
    service.checkBootVersion(uchar(battery), fileBoot);
    BusSession::waitUntil([&] { return answered; }, BootAnswerMs);
    if (!answered)
        return output.fail(target + QStringLiteral(": no answer to the boot version query; nothing flashed"));
    if (boardBoot != fileBoot)
        return output.fail(
            QStringLiteral("%1: boot version does not match: battery %2, file %3; nothing flashed")
                .arg(target, FirmwareFile::text(boardBoot), FirmwareFile::text(fileBoot)));
    // Last Ctrl-C check before flashing; after this point, Ctrl-C goes through follow and
    // stopImageUpgrade.
    if (Interrupt::requested())
        return output.fail(QStringLiteral("interrupted before flashing; nothing flashed"));
    // The CRC-32 of the whole image is passed to the service as an int.
    service.startImageUpgrade(uchar(battery), parsed.image, int(Checksum::crc32(parsed.image)));
    const bool success = follow(
        &service, &CanService::upgradeProgress, &CanService::upgradeFinished, output,
        [&] { service.stopImageUpgrade(); }, &why);
    return report(context, path, target, success, why);
}

} // namespace

QString UpgradeCommand::description() const
{
    return QStringLiteral(
        "  Checks FILE as the firmware dialog does (.bin: at least the 5-byte boot version; .s19: "
        "well-formed\n"
        "  records with data and an end record) and refuses a bad file before anything is sent. Over CAN a\n"
        "  .bin goes to battery N after its boot version matches the file's; an .s19 (whose frames carry no\n"
        "  address) only when battery N is alone on the bus. --serial PORT sends a .bin through the serial\n"
        "  boot loader instead. Ctrl-C stops the upgrade. Exit status 1 when the file, the battery or the\n"
        "  link fails.");
}

void UpgradeCommand::addOptions(QCommandLineParser &parser) const
{
    parser.addPositionalArgument("file", "The firmware file (.bin or .s19).");
    parser.addOption({"battery", "The battery to flash over CAN.", "N"});
    parser.addOption({"serial", "Flash through this serial port instead.", "PORT"});
}

int UpgradeCommand::run(const QCommandLineParser &parser, CliContext &context) const
{
    CliOutput &output = context.output;
    const QStringList files = parser.positionalArguments();
    if (files.size() != 1)
        return output.usage(QStringLiteral("upgrade takes one firmware file"));
    // Equal results mean both options or neither were given; exactly one is required.
    if (parser.isSet("serial") == parser.isSet("battery"))
        return output.usage(QStringLiteral("give either --battery N (CAN) or --serial PORT"));
    // The serial path never opens the CAN bus and ignores the battery parsing below.
    if (parser.isSet("serial"))
        return upgradeSerial(context, files.first(), parser.value("serial"));
    int battery = 0;
    QString error;
    if (!CliArguments::battery(parser, &battery, &error))
        return output.usage(error);
    return upgradeCan(context, files.first(), battery);
}
