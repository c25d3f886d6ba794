/*
 * Runs the battery simulator: parses the options, loads the threshold parameters, builds a battery
 * pack with the requested faults and opens it on the CAN bus. When a serial path is given, it also
 * opens a serial boot loader that serves battery 0 with its own faults. It prints one startup line
 * that sums up the set-up and every active fault, then runs the event loop and closes the pack
 * when the loop returns.
 */
#include "BatteryPack.h"
#include "SerialBootLoader.h"
#include "SimulatorOptions.h"
#include "ThresholdFile.h"
#include "platform/ShutdownSignal.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTextStream>

namespace {

QTextStream &out()
{
    // Created on first use and kept for the whole run, so every caller writes through the same
    // buffered stream; Qt::endl flushes it.
    static QTextStream stream(stdout);
    return stream;
}

QTextStream &err()
{
    static QTextStream stream(stderr);
    return stream;
}

// Loads the parameters; a missing default file is no error.
bool loadParameters(const SimulatorOptions &options, QHash<quint8, quint32> *parameters, QString *source)
{
    // Only the default path beside the executable may be absent; an explicit path that cannot be
    // opened ends the run.
    const bool explicitPath = !options.thresholdPath.isEmpty();
    const QString path = explicitPath ? options.thresholdPath
                                      : QCoreApplication::applicationDirPath() + "/setting/threshold.cfg";
    if (!explicitPath && !QFileInfo::exists(path)) {
        *source = QStringLiteral("no parameter file");
        return true;
    }
    QString error;
    const ThresholdFile::Result result = ThresholdFile::load(path, parameters, &error);
    // Only an unopenable file stops the run; a malformed one still counts, with the parameters
    // read before the bad part.
    if (result == ThresholdFile::CannotOpen) {
        err() << "orvalix-sim: " << error << Qt::endl;
        return false;
    }
    if (result == ThresholdFile::Malformed)
        err() << "orvalix-sim: " << error << "; using the parameters before it" << Qt::endl;
    *source =
        QStringLiteral("%1 parameters from %2").arg(parameters->size()).arg(QDir::toNativeSeparators(path));
    return true;
}

void applyFaults(const SimulatorOptions &options, BatteryPack *pack)
{
    pack->setDropAnswersPercent(options.dropAnswersPercent);
    pack->setCorruptCrc(options.corruptCrc);
    // Both may be set: freezeLife freezes every life counter, and a freezeLifeId of 0 or above
    // freezes that one id's counter as well.
    if (options.freezeLife)
        pack->setLifeFrozen(true);
    if (options.freezeLifeId >= 0)
        pack->setLifeFrozen(true, options.freezeLifeId);
    pack->setBootVersion(options.bootVersion);
    pack->setUpgradeFaults(options.upgradeFaults);
    pack->setPaceBitrate(options.paceBitrate);
    pack->setBootAnswerDelay(options.bootDelayMs);
    // A negative silentAfterS means no silence; the seconds are converted to ms, so 5 and 2 become
    // 5000 and 2000.
    if (options.silentAfterS >= 0)
        pack->scheduleSilence(options.silentAfterS * 1000, options.silentForS * 1000);
}

QString faultSummary(const SimulatorOptions &options)
{
    QStringList faults;
    if (options.dropAnswersPercent > 0)
        faults << QStringLiteral("dropping %1% of answers").arg(options.dropAnswersPercent);
    if (options.corruptCrc)
        faults << QStringLiteral("corrupt event CRCs");
    if (options.freezeLife)
        faults << QStringLiteral("life counters frozen");
    if (options.freezeLifeId >= 0)
        faults << QStringLiteral("life counter of %1 frozen").arg(options.freezeLifeId);
    if (options.silentAfterS >= 0)
        faults << QStringLiteral("silent after %1 s").arg(options.silentAfterS) +
                      (options.silentForS > 0 ? QStringLiteral(" for %1 s").arg(options.silentForS)
                                              : QString());
    if (options.serialCorrupt > 0)
        faults << QStringLiteral("serial answer %1 corrupted").arg(options.serialCorrupt);
    if (options.serialVanish > 0)
        faults << QStringLiteral("serial port closed after %1 answers").arg(options.serialVanish);
    if (options.bootDelayMs > 0)
        faults << QStringLiteral("boot-version answers %1 ms late").arg(options.bootDelayMs);
    if (!options.upgradeFaults.isEmpty())
        faults << options.upgradeFaults.summary();
    // Empty when no fault is set; otherwise the tail is appended straight after the parameter
    // source, e.g. "; faults: corrupt event CRCs, silent after 5 s for 2 s".
    return faults.isEmpty() ? QString() : QStringLiteral("; faults: ") + faults.join(QStringLiteral(", "));
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("orvalix-sim"));

    SimulatorOptions options;
    // Exit codes: 0 after help, 2 for bad options, 1 when the parameters or a device cannot be
    // opened.
    switch (options.parse(QCoreApplication::arguments())) {
    case SimulatorOptions::Outcome::ShowHelp:
        out() << options.helpText();
        return 0;
    case SimulatorOptions::Outcome::Error:
        err() << "orvalix-sim: " << options.errorText() << "\n"
              << "Try --help." << Qt::endl;
        return 2;
    case SimulatorOptions::Outcome::Run:
        break;
    }

    QHash<quint8, quint32> parameters;
    QString parameterSource;
    if (!loadParameters(options, &parameters, &parameterSource))
        return 1;

    // The first id is narrowed to quint8, so it must fit in 0 to 255.
    BatteryPack pack(options.batteries, quint8(options.firstId), options.seed, parameters);
    pack.setPeriod(options.periodMs);
    applyFaults(options, &pack);
    QObject::connect(&pack, &BatteryPack::busError,
                     [](const QString &text) { err() << "orvalix-sim: bus error: " << text << Qt::endl; });
    QObject::connect(&pack, &BatteryPack::connectionChanged, [](bool connected) {
        err() << (connected ? "orvalix-sim: bus connected" : "orvalix-sim: bus lost, reconnecting")
              << Qt::endl;
    });
    QString error;
    if (!pack.open(options.plugin, options.interface, &error)) {
        err() << "orvalix-sim: cannot open " << options.plugin << " " << options.interface << ": " << error
              << Qt::endl;
        return 1;
    }
    // Built even without a serial path, but only configured and opened when one is given, so the
    // serial faults only apply then.
    SerialBootLoader serial(pack.battery(0));
    if (!options.serialPath.isEmpty()) {
        serial.setFaults(options.upgradeFaults);
        serial.setCorruptAnswer(options.serialCorrupt);
        serial.setVanishAfter(options.serialVanish);
        serial.setPaceBaud(options.paceBaud);
        if (!serial.open(options.serialPath, &error)) {
            err() << "orvalix-sim: cannot open serial port " << options.serialPath << ": " << error
                  << Qt::endl;
            return 1;
        }
    }
    ShutdownSignal::install(&app);
    out() << "orvalix-sim: " << options.batteries << " batteries (ids " << options.firstId << "-"
          << options.firstId + options.batteries - 1 << ") on " << options.plugin << " "
          << BatteryPack::normalisedInterface(options.plugin, options.interface) << ", period "
          << options.periodMs << " ms, " << parameterSource << faultSummary(options) << Qt::endl;

    const int result = app.exec();
    // The pack is closed after the loop has returned and before the final line is printed.
    pack.close();
    out() << "orvalix-sim: stopped" << Qt::endl;
    return result;
}
