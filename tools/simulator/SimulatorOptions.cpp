/*
 * Turns the simulator's command line into checked settings. The constructor gives a
 * QCommandLineParser a fixed option table, and parse() runs it. parse() then checks the numeric
 * ranges, the address window, the boot version, the upgrade fault specs and the bus interface,
 * writing each result into the public fields. Options that are not given keep the defaults from
 * the header. parse() stops at the first failure, leaves its message in m_error and returns Error;
 * fields it already wrote stay changed.
 */
#include "SimulatorOptions.h"

#include <QHostAddress>
#include <QRegularExpression>
#include <QUrl>

namespace {

// What Qt's virtual bus can use: its channel can0 or can1, on the default
// server or on one at an address and port. Anything else it either refuses
// late or, worse, takes silently as the shared default bus.
bool isVirtualBusInterface(const QString &interface)
{
    // The bare channel names are what the default virtual bus server accepts.
    static const QRegularExpression channel(QStringLiteral("^can[01]$"));
    if (channel.match(interface).hasMatch())
        return true;
    static const QRegularExpression form(QStringLiteral("^tcp://([^/]*[^:/])/can[01]$"));
    const QUrl url(interface, QUrl::StrictMode);
    if (!form.match(interface).hasMatch() || !url.isValid() || !url.userInfo().isEmpty())
        return false;
    // Only localhost, in any case, or a literal IP address counts; a host name such as "buspc"
    // gives a null QHostAddress and fails.
    const bool knownHost = url.host().compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 ||
                           !QHostAddress(url.host()).isNull();
    return knownHost && url.port() != 0;
}

// Built once on first call. Entries with a third value take an argument; the others are plain
// flags that parse() reads with isSet().
const QList<QCommandLineOption> &optionTable()
{
    static const QList<QCommandLineOption> table = {
        {"batteries", "Number of batteries, 1 to 28 (default 4).", "N"},
        {"first-id", "Address of the first battery, 0 to 27 (default 0).", "ID"},
        {"plugin", "Qt CAN bus plugin (default virtualcan).", "NAME"},
        {"interface", "Bus interface (default can0; tcp://127.0.0.1:PORT/can0 for a private virtual bus).",
         "NAME"},
        {"period", "Broadcast period in ms, 10 to 60000 (default 1000).", "MS"},
        {"threshold",
         "Parameter file seeding the parameters (default setting/threshold.cfg beside the program, "
         "if present).",
         "PATH"},
        {"drop-answers", "Drop this share of answer frames, 0 to 100 (default 0).", "PERCENT"},
        {"corrupt-crc", "Send history events with a wrong CRC."},
        {"freeze-life", "Stop the life counter of every battery."},
        {"freeze-life-id", "Stop the life counter of this battery only.", "ID"},
        {"silent-after", "Stop all traffic after this many seconds.", "SECONDS"},
        {"silent-for", "Resume traffic after this many silent seconds (default: stay silent).", "SECONDS"},
        {"boot-version", "Boot version as 10 hex digits (default: answer with the version asked about).",
         "HEX"},
        {"boot-delay", "Answer boot-version queries on CAN this many ms late, 1 to 60000.", "MS"},
        {"upgrade-mute",
         "Boot loader gives no answer at STEP (boot, inquire, erase, data, finish, prepare, "
         "package, check), or only for package or line N. Repeatable.",
         "STEP[:N]"},
        {"upgrade-refuse", "Boot loader answers negatively at STEP[:N]. Repeatable.", "STEP[:N]"},
        {"serial",
         "Play the first battery's serial boot loader on this serial device (e.g. one end of a "
         "socat pty pair).",
         "PATH"},
        {"serial-corrupt", "Flip a byte of the serial boot loader's N-th answer.", "N"},
        {"serial-vanish", "Close the serial port after N answers.", "N"},
        {"pace-bitrate",
         "Pace the CAN bus at this bit rate, e.g. 250000: each frame takes its time on the wire.", "BITS"},
        {"pace-baud", "Pace the serial boot loader at this baud rate, e.g. 115200.", "BAUD"},
        {"seed", "Seed of the simulated values (default 1).", "N"},
    };
    return table;
}

} // namespace

SimulatorOptions::SimulatorOptions()
{
    m_parser.setApplicationDescription(QStringLiteral("Plays BMS batteries on a CAN bus for orvalix."));
    m_parser.addHelpOption();
    m_parser.addOptions(optionTable());
}

SimulatorOptions::Outcome SimulatorOptions::parse(const QStringList &arguments)
{
    // Fails on unknown options or a missing option value, with the parser's own message.
    if (!m_parser.parse(arguments)) {
        m_error = m_parser.errorText();
        return Outcome::Error;
    }
    // Help is answered before any value is checked, so "--help --batteries 99" still shows help.
    if (m_parser.isSet(QStringLiteral("help")))
        return Outcome::ShowHelp;
    if (!m_parser.positionalArguments().isEmpty()) {
        m_error = QStringLiteral("Unexpected argument: %1").arg(m_parser.positionalArguments().first());
        return Outcome::Error;
    }
    // readInt works on int; the range 0 to 0x7FFFFFFF makes the conversion back to quint32 exact.
    int seedValue = int(seed);
    // The && chain stops at the first bad option, so only its message is kept and later options
    // are not read.
    const bool numbersOk = readInt(QStringLiteral("batteries"), 1, 28, &batteries) &&
                           readInt(QStringLiteral("first-id"), 0, 27, &firstId) &&
                           readInt(QStringLiteral("period"), 10, 60000, &periodMs) &&
                           readInt(QStringLiteral("drop-answers"), 0, 100, &dropAnswersPercent) &&
                           readInt(QStringLiteral("freeze-life-id"), 0, 27, &freezeLifeId) &&
                           readInt(QStringLiteral("silent-after"), 0, 24 * 3600 * 365, &silentAfterS) &&
                           readInt(QStringLiteral("silent-for"), 0, 24 * 3600 * 365, &silentForS) &&
                           readInt(QStringLiteral("serial-corrupt"), 1, 0x7FFFFFFF, &serialCorrupt) &&
                           readInt(QStringLiteral("serial-vanish"), 1, 0x7FFFFFFF, &serialVanish) &&
                           readInt(QStringLiteral("pace-bitrate"), 1000, 1000000, &paceBitrate) &&
                           readInt(QStringLiteral("pace-baud"), 300, 4000000, &paceBaud) &&
                           readInt(QStringLiteral("boot-delay"), 1, 60000, &bootDelayMs) &&
                           readInt(QStringLiteral("seed"), 0, 0x7FFFFFFF, &seedValue);
    if (!numbersOk)
        return Outcome::Error;
    seed = quint32(seedValue);
    // Addresses run from 0 to 27. For example, --first-id 25 with the default 4 batteries needs
    // address 28, and the message offers 3.
    if (firstId + batteries > 28) {
        m_error =
            QStringLiteral("--first-id %1 leaves room for %2 batteries only").arg(firstId).arg(28 - firstId);
        return Outcome::Error;
    }
    if (m_parser.isSet(QStringLiteral("boot-version"))) {
        const QString hex = m_parser.value(QStringLiteral("boot-version"));
        // fromHex skips characters that are not hex digits.
        bootVersion = QByteArray::fromHex(hex.toLatin1());
        // All three checks are needed: a length of 10, five decoded bytes, and a hex round trip
        // equal to the lowercased input. Together they refuse any stray character even when the
        // counts happen to match.
        if (hex.size() != 10 || bootVersion.size() != 5 || bootVersion.toHex() != hex.toLower().toLatin1()) {
            m_error = QStringLiteral("--boot-version needs 10 hex digits, not %1").arg(hex);
            return Outcome::Error;
        }
    }
    // Each repetition adds one more fault, and add() writes its own message into m_error.
    for (const QString &spec : m_parser.values(QStringLiteral("upgrade-mute"))) {
        if (!upgradeFaults.add(UpgradeFaults::Action::Mute, spec, &m_error))
            return Outcome::Error;
    }
    for (const QString &spec : m_parser.values(QStringLiteral("upgrade-refuse"))) {
        if (!upgradeFaults.add(UpgradeFaults::Action::Refuse, spec, &m_error))
            return Outcome::Error;
    }
    if (m_parser.isSet(QStringLiteral("plugin")))
        plugin = m_parser.value(QStringLiteral("plugin"));
    if (m_parser.isSet(QStringLiteral("interface")))
        interface = m_parser.value(QStringLiteral("interface"));
    // Only the virtualcan plugin gets the form check; for other plugins any non-blank name goes on
    // to the device.
    if (plugin == QLatin1String("virtualcan") && !isVirtualBusInterface(interface)) {
        m_error = QStringLiteral("--interface \"%1\" is no virtual bus interface: use can0, can1 or "
                                 "tcp://ADDRESS:PORT/can0 with an IP address or localhost")
                      .arg(interface);
        return Outcome::Error;
    }
    // A blank or whitespace-only name can only reach here with another plugin, since the form
    // check already refuses it for virtualcan.
    if (interface.trimmed().isEmpty()) {
        m_error = QStringLiteral("--interface must not be empty");
        return Outcome::Error;
    }
    // value() is empty for an option that is not given, which is the "use the default" meaning in
    // the header.
    thresholdPath = m_parser.value(QStringLiteral("threshold"));
    serialPath = m_parser.value(QStringLiteral("serial"));
    corruptCrc = m_parser.isSet(QStringLiteral("corrupt-crc"));
    freezeLife = m_parser.isSet(QStringLiteral("freeze-life"));
    return Outcome::Run;
}

// An option that is absent leaves *value as it was and counts as success. A bad value also leaves
// it unchanged.
bool SimulatorOptions::readInt(const QString &name, int minimum, int maximum, int *value)
{
    if (!m_parser.isSet(name))
        return true;
    bool ok = false;
    // toInt reads base 10 only, so "0x10" or "1e3" fails the check below. The message quotes the
    // raw text.
    const int number = m_parser.value(name).toInt(&ok);
    if (!ok || number < minimum || number > maximum) {
        m_error = QStringLiteral("--%1 must be a number from %2 to %3, not \"%4\"")
                      .arg(name)
                      .arg(minimum)
                      .arg(maximum)
                      .arg(m_parser.value(name));
        return false;
    }
    *value = number;
    return true;
}
