/*
 * Lists every battery heard while listening on the bus. Voltage, current, state of charge and
 * status come from the shared SignalValues. Three text reads follow for each battery: firmware
 * version, battery code and model code, each tried up to Attempts times. A failed read prints a
 * message and leaves that field empty, but the battery is still listed and the scan exits as
 * failed. Ctrl-C stops the scan before the next battery, and the batteries already read are still
 * printed as JSON or as a fixed-width table.
 */
#include "ScanCommand.h"

#include "BatteryText.h"
#include "BusSession.h"
#include "Interrupt.h"

#include "can/CanService.h"
#include "can/SignalCatalogue.h"
#include "can/SignalValues.h"

#include <QJsonArray>
#include <QJsonObject>

namespace {

// Tries per text read; the first success ends the retries.
constexpr int Attempts = 3;

struct Battery
{
    int id = 0;
    double voltage = 0;
    double current = 0;
    double soc = 0;
    // Raw status value, turned into text by BatteryText::status only when printed.
    uint status = 0;
    QString firmware;
    QString batteryCode;
    QString modelCode;
};

using Read = int (CanService::*)(uchar, QByteArray &);

// The text of one read, or an empty text after a message on failure.
bool readText(BusSession &bus, CliOutput &output, int id, Read read, const char *what, QString *text)
{
    QByteArray bytes;
    // Starts at NoAnswer so the loop runs at least once. If Ctrl-C is already pending, no read is
    // sent and the message reports NoAnswer's text.
    int result = CanService::NoAnswer;
    for (int attempt = 0; attempt < Attempts && result != CanService::Success && !Interrupt::requested();
         ++attempt)
        result = (bus.service().*read)(uchar(id), bytes);
    if (result == CanService::Success) {
        *text = BatteryText::fromBytes(bytes);
        return true;
    }
    output.message(QStringLiteral("battery %1: cannot read the %2: %3")
                       .arg(id)
                       .arg(QLatin1String(what), BatteryText::requestError(result)));
    return false;
}

// The value as the program shows it, with its signal's decimals.
double shown(float value, int signal)
{
    // Rounds by formatting to text with the signal's decimals and parsing back. Example: 53.2467
    // with 1 decimal becomes "53.2", which gives 53.2.
    return QString::number(double(value), 'f', SignalCatalogue::rows().at(size_t(signal)).decimals)
        .toDouble();
}

QJsonObject toJson(const Battery &battery)
{
    return QJsonObject{{"id", battery.id},
                       {"voltage", battery.voltage},
                       {"current", battery.current},
                       {"soc", battery.soc},
                       {"status", BatteryText::status(battery.status)},
                       {"firmware", battery.firmware},
                       {"batteryCode", battery.batteryCode},
                       {"modelCode", battery.modelCode}};
}

void printTable(QTextStream &out, const QVector<Battery> &batteries)
{
    // The header widths match the row widths. Negative widths left-align and positive widths
    // right-align.
    out << QStringLiteral("%1 %2 %3 %4 %5  %6  %7  %8\n")
               .arg("ID", 2)
               .arg("SOC %", 6)
               .arg("V", 6)
               .arg("A", 7)
               .arg("STATUS", -11)
               .arg("FIRMWARE", -15)
               .arg("BATTERY CODE", -20)
               .arg("MODEL CODE");
    for (const Battery &b : batteries)
        out << QStringLiteral("%1 %2 %3 %4 %5  %6  %7  %8\n")
                   .arg(b.id, 2, 10, QLatin1Char('0'))
                   .arg(b.soc, 6, 'f', 1)
                   .arg(b.voltage, 6, 'f', 1)
                   .arg(b.current, 7, 'f', 1)
                   .arg(BatteryText::status(b.status), -11)
                   .arg(b.firmware, -15)
                   .arg(b.batteryCode, -20)
                   .arg(b.modelCode);
}

} // namespace

QString ScanCommand::description() const
{
    return QStringLiteral(
        "  Listens to the bus, then lists every battery heard with its device ID, state of charge,\n"
        "  pack voltage, current, status, firmware version, battery code and model code. Only reads\n"
        "  are sent. Exit status 1 when no battery is heard or a battery does not answer a read.");
}

void ScanCommand::addOptions(QCommandLineParser &) const {}

int ScanCommand::run(const QCommandLineParser &, CliContext &context) const
{
    CliOutput &output = context.output;
    BusSession bus(context.bus, output);
    if (!bus.open())
        return CliOutput::Failed;
    // The rows follow the order of the IDs that listen returns.
    const QVector<quint8> ids = bus.listen();
    QVector<Battery> batteries;
    bool complete = true;
    for (int i = 0; i < ids.size() && !Interrupt::requested(); ++i) {
        output.progress(i, ids.size(), QStringLiteral("battery %1").arg(ids.at(i)));
        Battery battery;
        battery.id = ids.at(i);
        const SignalValues &values = bus.values();
        // Each value is read and rounded with the same signal index, so the catalogue's decimals
        // belong to that value.
        battery.voltage = shown(values.value(ids.at(i), 0).toFloat(), 0);
        battery.current = shown(values.value(ids.at(i), 1).toFloat(), 1);
        battery.soc = shown(values.value(ids.at(i), 2).toFloat(), 2);
        battery.status = values.value(ids.at(i), 5).toUInt();
        // &= marks the scan incomplete without skipping the remaining reads or batteries.
        complete &= readText(bus, output, battery.id, &CanService::readFirmwareVersion, "firmware version",
                             &battery.firmware);
        complete &= readText(bus, output, battery.id, &CanService::readBatteryCode, "battery code",
                             &battery.batteryCode);
        complete &=
            readText(bus, output, battery.id, &CanService::readModelCode, "model code", &battery.modelCode);
        batteries.append(battery);
    }
    output.endProgress();
    if (Interrupt::requested())
        output.message(
            QStringLiteral("interrupted after %1 of %2 batteries").arg(batteries.size()).arg(ids.size()));
    if (context.json) {
        QJsonArray list;
        for (const Battery &battery : batteries)
            list.append(toJson(battery));
        output.json(QJsonObject{{"batteries", list}});
    } else {
        printTable(output.out(), batteries);
    }
    // With no battery heard, an empty table header or an empty JSON list is still printed before
    // the failure.
    if (ids.isEmpty())
        return output.fail(QStringLiteral("no battery heard on the bus"));
    // An interrupted scan fails even when every read that ran succeeded.
    return complete && !Interrupt::requested() ? CliOutput::Success : CliOutput::Failed;
}
