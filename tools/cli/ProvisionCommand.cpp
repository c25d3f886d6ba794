/*
 * Validates the provision options, then builds an ordered list of steps: battery code, model code,
 * clock and device ID. Each step is a closure that returns an empty text when it is done, or the
 * reason it is not. The steps run until the first failure or a Ctrl-C, and a step that has started
 * always runs to its end. Before anything is sent, the device-ID step needs a check that battery N
 * is the only battery heard on the bus. Results go out as JSON or as one line per finished step,
 * and a failure also names the steps done before it.
 */
#include "ProvisionCommand.h"

#include "BatteryText.h"
#include "BusSession.h"
#include "CliArguments.h"
#include "Interrupt.h"

#include "can/CanService.h"
#include "can/SignalValues.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QTextCodec>
#include <functional>

namespace {

// Upper limit, in Latin-1 bytes, for the battery and model codes that readCode accepts.
constexpr int CodeBytes = 32;

// One provisioning action. The name appears in progress output, in the done list and in the
// failure text. run performs the action.
struct Step
{
    QString name;
    std::function<QString()> run; // empty text: done; otherwise why not
};

// Refuses text that Latin-1 cannot encode, that is longer than CodeBytes once encoded, or that
// holds a NUL character. Latin-1 uses one byte per character, so a 33-character code is refused
// and a 32-character one is accepted. On success code holds the encoded bytes and error is left
// untouched.
bool readCode(const QCommandLineParser &parser, const QString &option, QByteArray *code, QString *error)
{
    const QString text = parser.value(option);
    QTextCodec *latin1 = QTextCodec::codecForName("ISO-8859-1");
    if (!latin1->canEncode(text) || text.toLatin1().size() > CodeBytes || text.contains(QChar(0))) {
        *error = QStringLiteral("--%1 takes at most %2 Latin-1 characters, not \"%3\"")
                     .arg(option)
                     .arg(CodeBytes)
                     .arg(text);
        return false;
    }
    *code = text.toLatin1();
    return true;
}

using CodeWrite = int (CanService::*)(uchar, const QByteArray &);
using CodeRead = int (CanService::*)(uchar, QByteArray &);

// Writes a code and reads it back.
QString writeCode(CanService &service, int battery, CodeWrite write, CodeRead read, const QByteArray &code)
{
    // The same write-then-read-back sequence serves both codes through member-function pointers.
    // The step fails before reading if the write itself fails.
    const int written = (service.*write)(uchar(battery), code);
    if (written != CanService::Success)
        return QStringLiteral("not written: ") + BatteryText::requestError(written);
    QByteArray back;
    const int result = (service.*read)(uchar(battery), back);
    if (result != CanService::Success)
        return QStringLiteral("written, but cannot read it back: ") + BatteryText::requestError(result);
    // The requested code is trimmed before it is compared with the text decoded from the read-back
    // bytes. Any difference is reported with the text the battery actually holds.
    if (BatteryText::fromBytes(back) != QString::fromLatin1(code).trimmed())
        return QStringLiteral("written, but the battery holds \"%1\"").arg(BatteryText::fromBytes(back));
    return QString();
}

// The device-ID write carries no address: whichever battery listens takes
// it. Only a battery alone on the bus can safely be given a new ID.
QString checkNewId(BusSession &bus, int battery, int newId)
{
    // Drops the target's own ID from the IDs heard, so only other batteries remain. A clash with
    // the new ID is checked first. Example with battery 3: heard {3, 5} and new ID 5 gives the
    // clash text; new ID 7 gives "1 more are there (IDs 5)"; heard {3} alone gives an empty text.
    QVector<quint8> others = bus.listen();
    others.removeAll(quint8(battery));
    if (others.contains(quint8(newId)))
        return QStringLiteral("battery %1 already uses the ID %2").arg(newId).arg(newId);
    if (!others.isEmpty()) {
        QStringList ids;
        for (quint8 id : others)
            ids << QString::number(id);
        return QStringLiteral("the device-ID write reaches every battery on the bus, and %1 more are "
                              "there (IDs %2): connect battery %3 alone to give it a new ID")
            .arg(others.size())
            .arg(ids.join(QStringLiteral(", ")))
            .arg(battery);
    }
    return QString();
}

} // namespace

QString ProvisionCommand::description() const
{
    return QStringLiteral(
        "  Does the manufacturing page's work on battery N, in this order: writes the battery code and the\n"
        "  model code (each read back), sets the battery's clock to this computer's time, and last gives it\n"
        "  the new device ID M (confirmed by the battery's answer under its new ID). Only what is asked for\n"
        "  is written. The device-ID write carries no address, so --new-id is refused, before anything is\n"
        "  sent, unless battery N is alone on the bus. It stops at the first step that fails.");
}

void ProvisionCommand::addOptions(QCommandLineParser &parser) const
{
    parser.addOption({"battery", "The battery.", "N"});
    parser.addOption({"new-id", "Give the battery this device ID (0 to 27).", "M"});
    parser.addOption({"battery-code", "Write this battery code (serial number).", "X"});
    parser.addOption({"model-code", "Write this model code.", "Y"});
    parser.addOption({"sync-clock", "Set the battery's clock to this computer's time."});
}

int ProvisionCommand::run(const QCommandLineParser &parser, CliContext &context) const
{
    CliOutput &output = context.output;
    int battery = 0;
    int newId = -1;
    QByteArray batteryCode;
    QByteArray modelCode;
    QString error;
    // The battery is parsed first, and each code only when its option is given. The first error
    // ends the command with usage text before the bus is opened.
    if (!CliArguments::battery(parser, &battery, &error) ||
        (parser.isSet("battery-code") && !readCode(parser, "battery-code", &batteryCode, &error)) ||
        (parser.isSet("model-code") && !readCode(parser, "model-code", &modelCode, &error)))
        return output.usage(error);
    if (parser.isSet("new-id")) {
        bool ok = false;
        // Base 10 is given explicitly. The ID must be below CanService::SlaveCount and differ from
        // the battery's current ID.
        newId = parser.value("new-id").toInt(&ok, 10);
        if (!ok || newId < 0 || newId >= CanService::SlaveCount || newId == battery)
            return output.usage(
                QStringLiteral("--new-id takes an ID from 0 to 27 other than the battery's, not "
                               "\"%1\"")
                    .arg(parser.value("new-id")));
    }
    // newId stays -1 only when --new-id is absent, because an invalid value has already returned
    // above.
    if (!parser.isSet("battery-code") && !parser.isSet("model-code") && !parser.isSet("sync-clock") &&
        newId < 0)
        return output.usage(QStringLiteral("nothing to do: give --new-id, --battery-code, --model-code or "
                                           "--sync-clock"));

    // The bus is opened only after every option has passed, so a usage error never sends anything.
    BusSession bus(context.bus, output);
    if (!bus.open() || !bus.requireBattery(battery))
        return CliOutput::Failed;
    // The refusal comes before any step runs. A crowded bus therefore leaves even the codes and
    // the clock unwritten.
    if (newId >= 0) {
        const QString refusal = checkNewId(bus, battery, newId);
        if (!refusal.isEmpty())
            return output.fail(refusal + QStringLiteral("; nothing written"));
    }
    CanService &service = bus.service();
    // The order of appends is the order of execution. The code and clock steps address the battery
    // by its current ID, so the ID change has to come last.
    QList<Step> steps;
    if (parser.isSet("battery-code"))
        steps.append({"batteryCode", [&] {
                          return writeCode(service, battery, &CanService::writeBatteryCode,
                                           &CanService::readBatteryCode, batteryCode);
                      }});
    if (parser.isSet("model-code"))
        steps.append({"modelCode", [&] {
                          return writeCode(service, battery, &CanService::writeModelCode,
                                           &CanService::readModelCode, modelCode);
                      }});
    if (parser.isSet("sync-clock"))
        steps.append(
            {"clock", [&] {
                 // Sends this computer's local time as given by QDateTime::currentDateTime.
                 const int result = service.writeDeviceTime(uchar(battery), QDateTime::currentDateTime());
                 return result == CanService::Success ? QString() : BatteryText::requestError(result);
             }});
    if (newId >= 0)
        steps.append({"deviceId", [&] {
                          // Only the new ID is passed. The failure text names that ID because the
                          // answer is expected under it.
                          const int result = service.writeDeviceId(uchar(newId));
                          return result == CanService::Success
                                     ? QString()
                                     : QStringLiteral("no answer from ID %1: ").arg(newId) +
                                           BatteryText::requestError(result);
                      }});

    QStringList done;
    QString failure;
    // Ctrl-C is checked only between steps, so a step that has begun is never cut off halfway.
    for (int i = 0; i < steps.size() && failure.isEmpty(); ++i) {
        if (Interrupt::requested()) {
            failure = QStringLiteral("interrupted before %1").arg(steps.at(i).name);
            break;
        }
        output.progress(i, steps.size(), steps.at(i).name);
        const QString why = steps.at(i).run();
        if (why.isEmpty())
            done.append(steps.at(i).name);
        else
            failure = QStringLiteral("battery %1, %2: %3").arg(battery).arg(steps.at(i).name, why);
    }
    output.endProgress();
    // "id" is the new ID only when every step succeeded and one was asked for; otherwise it is the
    // original ID. Example with battery 4 and --new-id 9: all steps done gives 9; a failed clock
    // step gives 4, because the ID step never ran.
    if (context.json)
        output.json(QJsonObject{{"battery", battery},
                                {"done", QJsonArray::fromStringList(done)},
                                {"ok", failure.isEmpty()},
                                {"id", failure.isEmpty() && newId >= 0 ? newId : battery}});
    else
        for (const QString &step : done)
            output.out() << "battery " << battery << ": " << step << " done\n";
    // Example: "battery 4, clock: <error> (done before: batteryCode, modelCode)"; with no earlier
    // steps it reads "nothing".
    if (!failure.isEmpty())
        return output.fail(failure + QStringLiteral(" (done before: %1)")
                                         .arg(done.isEmpty() ? QStringLiteral("nothing") : done.join(", ")));
    return CliOutput::Success;
}
