/*
 * Builds the DBC text from the signal catalogue. It starts with a fixed header. Then, for every
 * device id below AbstractSignalValue::DeviceCount, it writes one message per distinct frame key,
 * with each catalogue row of that key as a signal. Last comes one value table per device for the
 * status signal. Start bits are converted to big-endian numbering, units and maxima are rewritten
 * in DBC form, and the whole text is converted to Latin-1.
 */
#include "can/DbcExport.h"

#include "can/AbstractSignalValue.h"
#include "can/SignalCatalogue.h"
#include "can/SignalNames.h"

#include <QString>
#include <QTextStream>

namespace {

// DBC marks extended (29-bit) identifiers by setting bit 31 of the message id.
constexpr quint32 ExtendedFlag = 0x80000000u;
constexpr int StatusSignal = 5;

const char *const Header = "VERSION \"\"\n\n"
                           "NS_ :\n\tCM_\n\tVAL_\n\n"
                           "BS_:\n\n"
                           "BU_: Host\n\n";

const char *const StatusValues = "3 \"Offline\" 2 \"Discharging\" 1 \"Charging\" 0 \"Static\"";

// The catalogue's units, as DBC files write them.
QString dbcUnit(const char *unit)
{
    const QString text = QString::fromUtf8(unit);
    // The degree-Celsius sign has no Latin-1 code, so text() would lose it; this two-character
    // form survives the conversion.
    return text == QStringLiteral("℃") ? QStringLiteral("°C") : text;
}

// Scales are single-precision: seven digits give them back exactly.
QString number(double value)
{
    return QString::number(value, 'g', 7);
}

// The catalogue stores 0..4294967295 with a signed upper bound of -1.
QString maximumText(const SignalDescriptor &descriptor)
{
    // A maximum below the minimum is read back as unsigned, so -1 is written as 4294967295.
    return descriptor.maximum < descriptor.minimum ? QString::number(quint32(descriptor.maximum))
                                                   : QString::number(descriptor.maximum);
}

// Distinct frame keys in the order the catalogue first names them, so each message is written once
// per device.
QVector<quint32> frameKeys()
{
    QVector<quint32> keys;
    for (const SignalCatalogue::Row &row : SignalCatalogue::rows())
        if (!keys.contains(row.frameKey))
            keys.append(row.frameKey);
    return keys;
}

void writeSignal(QTextStream &out, const SignalCatalogue::Row &row)
{
    const SignalDescriptor &d = row.descriptor;
    out << " SG_ " << SignalNames::name(d.index) << " : "
        << DbcExport::motorolaStartBit(d.startBit, d.bitLength) << '|' << d.bitLength << "@0+ ("
        << number(double(d.scale)) << ',' << d.offset << ") [" << d.minimum << '|' << maximumText(d) << "] \""
        << dbcUnit(row.unit) << "\" Host\n";
}

void writeMessage(QTextStream &out, quint32 key, quint32 slave)
{
    // For example, key 0x1234 and slave 5 give id 0x123405 and the name Bms01234_05.
    const quint32 id = (key << 8) | slave;
    out << "BO_ " << (id | ExtendedFlag) << ' '
        << QStringLiteral("Bms%1_%2").arg(key, 5, 16, QLatin1Char('0')).arg(slave, 2, 10, QLatin1Char('0'))
        << ": 8 Vector__XXX\n";
    for (const SignalCatalogue::Row &row : SignalCatalogue::rows())
        if (row.frameKey == key)
            writeSignal(out, row);
    out << '\n';
}

quint32 statusKey()
{
    return SignalCatalogue::rows().at(StatusSignal).frameKey;
}

} // namespace

int DbcExport::motorolaStartBit(int lsbStartBit, int bitLength)
{
    // Position of the least significant bit in the frame read as one
    // big-endian 64-bit word, then up to the most significant one.
    const int lsb = 56 - 8 * (lsbStartBit / 8) + lsbStartBit % 8;
    const int msb = lsb + bitLength - 1;
    // Example: lsbStartBit 8 and length 16 give lsb 48 and msb 63, so the start bit is 7, the top
    // bit of byte 0.
    return 8 * (7 - msb / 8) + msb % 8;
}

QByteArray DbcExport::text()
{
    QString result;
    QTextStream out(&result);
    out << Header;
    const QVector<quint32> keys = frameKeys();
    for (quint32 slave = 0; slave < AbstractSignalValue::DeviceCount; ++slave)
        for (quint32 key : keys)
            writeMessage(out, key, slave);
    for (quint32 slave = 0; slave < AbstractSignalValue::DeviceCount; ++slave)
        out << "VAL_ " << (((statusKey() << 8) | slave) | ExtendedFlag) << ' '
            << SignalNames::name(StatusSignal) << ' ' << StatusValues << " ;\n";
    out.flush();
    return result.toLatin1();
}
