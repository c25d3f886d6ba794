/*
 * Registers the adapter options on a QCommandLineParser and reads them back into a BusOptions,
 * whose member defaults stay for any option not given. read checks the device type first and then
 * the numbers in a fixed order, stopping at the first bad value with its reason in error.
 * applyEnvironment then exports a chosen bus configuration file as ORVALIX_BUSBRIDGE_CONFIG.
 */
#include "BusOptions.h"

#include "can/VciLibrary.h"

#include <QCommandLineParser>

namespace {

struct AdapterName
{
    const char *name;
    int deviceType;
};

// The adapter families of the GUI's list.
const AdapterName AdapterNames[] = {{"DUOBUS1", 3}, {"DUOBUS2", 4}, {"DUOBUS_E", 20}, {"DUOBUS_2E", 21}};

// An option not given leaves value untouched and returns true. Base 0 takes C prefixes, so --index
// 0x10 gives 16. The bounds are inclusive, so --bitrate 1000 passes and 1001 fails.
bool readNumber(const QCommandLineParser &parser, const char *name, int minimum, int maximum, int *value,
                QString *error)
{
    const QString option = QString::fromLatin1(name);
    if (!parser.isSet(option))
        return true;
    bool ok = false;
    const int parsed = parser.value(option).toInt(&ok, 0);
    if (!ok || parsed < minimum || parsed > maximum) {
        *error = QStringLiteral("--%1 takes a number from %2 to %3, not \"%4\"")
                     .arg(option)
                     .arg(minimum)
                     .arg(maximum)
                     .arg(parser.value(option));
        return false;
    }
    *value = parsed;
    return true;
}

// Adapter names match first, ignoring case, so duobus_e gives 20. Otherwise any non-negative
// number is taken as it is, with no upper bound.
bool readDeviceType(const QString &text, int *deviceType, QString *error)
{
    for (const AdapterName &adapter : AdapterNames)
        if (text.compare(QLatin1String(adapter.name), Qt::CaseInsensitive) == 0) {
            *deviceType = adapter.deviceType;
            return true;
        }
    bool ok = false;
    const int number = text.toInt(&ok, 0);
    if (ok && number >= 0) {
        *deviceType = number;
        return true;
    }
    *error = QStringLiteral("unknown --device-type \"%1\"").arg(text);
    return false;
}

bool readSeconds(const QCommandLineParser &parser, int *ms, QString *error)
{
    if (!parser.isSet(QStringLiteral("listen")))
        return true;
    bool ok = false;
    const double seconds = parser.value(QStringLiteral("listen")).toDouble(&ok);
    if (!ok || seconds <= 0 || seconds > 3600) {
        *error = QStringLiteral("--listen takes seconds above 0, not \"%1\"").arg(parser.value("listen"));
        return false;
    }
    *ms = int(seconds * 1000);
    return true;
}

} // namespace

void BusOptions::addTo(QCommandLineParser &parser)
{
    parser.addOptions({
        {"vci",
         "Adapter library: a name looked up beside the program, or a path (default: ORVALIX_VCI, "
         "else " +
             VciLibrary::defaultName() + ").",
         "NAME|PATH"},
        {"device-type", "VCI device type: a number or DUOBUS1, DUOBUS2, DUOBUS_E, DUOBUS_2E (default 4).",
         "TYPE"},
        {"index", "VCI device index (default 0).", "N"},
        {"channel", "VCI channel (default 0).", "N"},
        {"bitrate", "Bit rate in kbit/s (default 250).", "KBPS"},
        {"bus-config",
         "busbridge configuration file (default: ORVALIX_BUSBRIDGE_CONFIG, else beside the "
         "library).",
         "INI"},
        {"listen", "How long to listen for batteries before giving up (default 2.5).", "S"},
    });
}

bool BusOptions::read(const QCommandLineParser &parser, QString *error)
{
    library = parser.isSet("vci") ? parser.value("vci") : VciLibrary::configuredName();
    busConfig = parser.value("bus-config");
    // The chain stops at the first bad option, so fields read before it have already changed when
    // false is returned.
    if (parser.isSet("device-type") && !readDeviceType(parser.value("device-type"), &deviceType, error))
        return false;
    return readNumber(parser, "index", 0, 255, &deviceIndex, error) &&
           readNumber(parser, "channel", 0, 255, &channel, error) &&
           readNumber(parser, "bitrate", 5, 1000, &bitrate, error) && readSeconds(parser, &listenMs, error);
}

void BusOptions::applyEnvironment() const
{
    // An empty value leaves any ORVALIX_BUSBRIDGE_CONFIG already in the environment as it is.
    if (!busConfig.isEmpty())
        qputenv("ORVALIX_BUSBRIDGE_CONFIG", busConfig.toLocal8Bit());
}
