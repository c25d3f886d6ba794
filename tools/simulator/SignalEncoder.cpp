#include "SignalEncoder.h"

#include <QtEndian>

#include <cmath>

namespace {

QVector<SignalRow> buildRows()
{
    QVector<SignalRow> rows = {
        {0x20080, 0, 1, 8, 0, 16, 0.1, 0},      // pack voltage
        {0x20080, 1, 1, 24, 0, 16, 0.1, -300},  // pack current
        {0x20080, 2, 1, 46, 0, 10, 0.1, 0},     // state of charge
        {0x20080, 3, 1, 52, 0, 10, 0.1, 0},     // state of health
        {0x20080, 4, 1, 58, 0, 10, 0.1, 0},     // state of energy
        {0x20080, 5, 1, 56, 0, 2, 1, 0},        // status
        {0x20180, 6, 15, 0, 2, 2, 1, 0},        // fault levels
        {0x20180, 21, 4, 44, 2, 2, 1, 0},       // pack voltage fault levels
        {0x20280, 25, 2, 0, 8, 8, 1, 0},        // fault bytes
        {0x20280, 27, 7, 16, 1, 1, 1, 0},       // AFE flags
        {0x20280, 34, 6, 24, 1, 1, 1, 0},       // communication flags
        {0x20280, 40, 4, 32, 1, 1, 1, 0},       // detection flags
        {0x20280, 44, 5, 40, 1, 1, 1, 0},       // spare flags
        {0x20480, 49, 8, 0, 1, 1, 1, 0},        // spare flags
        {0x20480, 57, 5, 16, 1, 1, 1, 0},       // relay states
        {0x20480, 62, 1, 48, 0, 8, 1, 0},       // spare byte
        {0x20580, 63, 1, 8, 0, 16, 0.01, 0},    // remaining capacity
        {0x20780, 64, 1, 0, 0, 8, 1, -40},      // highest temperature
        {0x20780, 65, 1, 8, 0, 8, 1, 0},        // its sensor
        {0x20780, 66, 1, 16, 0, 8, 1, -40},     // lowest temperature
        {0x20780, 67, 1, 24, 0, 8, 1, 0},       // its sensor
        {0x20780, 68, 1, 32, 0, 8, 1, 0},       // board temperature
        {0x20980, 69, 1, 8, 0, 16, 0.001, 0},   // highest cell voltage
        {0x20980, 70, 1, 16, 0, 8, 1, 0},       // its cell
        {0x20980, 71, 1, 32, 0, 16, 0.001, 0},  // lowest cell voltage
        {0x20980, 72, 1, 40, 0, 8, 1, 0},       // its cell
        {0x20980, 73, 1, 56, 0, 16, 0.001, 0},  // cell voltage difference
        {0x20A80, 74, 1, 8, 0, 16, 0.1, 0},     // rated voltage
        {0x20A80, 75, 1, 24, 0, 16, 0.01, 0},   // rated capacity
        {0x20A80, 76, 1, 32, 0, 8, 1, 0},       // cell count
        {0x20A80, 77, 1, 40, 0, 8, 1, 0},       // sensor count
        {0x20A80, 78, 1, 56, 0, 8, 1, 0},       // life counter
        {0x20B80, 79, 1, 0, 0, 8, 1, 2000},     // clock year
        {0x20B80, 80, 5, 8, 8, 8, 1, 0},        // clock month to second
        {0x20B80, 85, 1, 56, 0, 16, 1, 0},      // cycle count
        {0x20C80, 86, 2, 24, 32, 32, 0.001, 0}, // charged and discharged Ah
        {0x20D80, 88, 1, 8, 0, 16, 1, 2000},    // manufacturing year
        {0x20D80, 89, 3, 24, 16, 16, 1, 0},     // month, day, lot
        {0x20E80, 92, 2, 24, 32, 32, 1, 0},     // energy counters, mWh
        {0x20F80, 94, 4, 8, 16, 16, 1, 0},      // event counters
        {0x21080, 98, 4, 8, 16, 16, 0.01, 0},   // hours per temperature band
        {0x21180, 102, 4, 8, 16, 16, 0.01, 0},  // hours per band and rate
        {0x30080, 106, 8, 0, 8, 8, 1, -40},     // temperatures 1 to 8
        {0x50080, 146, 32, 0, 1, 1, 1, 0},      // spare flags
        {0x60080, 178, 32, 0, 1, 1, 1, 0},      // spare flags
    };
    for (int k = 0; k < 8; ++k) // cell voltages, four per frame
        rows.append({0x40080u + 0x100u * quint32(k), 114 + 4 * k, 4, 8, 16, 16, 0.001, 0});
    return rows;
}

QVector<quint32> buildKeys()
{
    QVector<quint32> keys;
    for (const SignalRow &row : SignalEncoder::rows()) {
        if (!keys.contains(row.key))
            keys.append(row.key);
    }
    return keys;
}

} // namespace

const QVector<SignalRow> &SignalEncoder::rows()
{
    static const QVector<SignalRow> table = buildRows();
    return table;
}

const QVector<quint32> &SignalEncoder::frameKeys()
{
    static const QVector<quint32> keys = buildKeys();
    return keys;
}

QByteArray SignalEncoder::encode(quint32 key, const QVector<double> &values)
{
    quint64 word = 0;
    for (const SignalRow &row : rows()) {
        if (row.key != key)
            continue;
        for (int k = 0; k < row.count; ++k) {
            const int signal = row.firstSignal + k;
            const double value = signal < values.size() ? values.at(signal) : 0.0;
            word = place(word, rawValue(value, row), row.startBit + k * row.step, row.bits);
        }
    }
    QByteArray data(8, '\0');
    qToBigEndian(word, data.data());
    return data;
}

quint32 SignalEncoder::rawValue(double value, const SignalRow &row)
{
    const double maximum = row.bits >= 32 ? 4294967295.0 : double((quint64(1) << row.bits) - 1);
    const double raw = std::round((value - row.offset) / row.scale);
    if (!(raw > 0)) // also catches NaN
        return 0;
    return raw >= maximum ? quint32(maximum) : quint32(raw);
}

quint64 SignalEncoder::place(quint64 word, quint32 raw, int startBit, int bits)
{
    const quint64 mask = bits >= 32 ? 0xFFFFFFFFull : (quint64(1) << bits) - 1;
    const int shift = 56 - 8 * (startBit / 8) + startBit % 8;
    return word | ((quint64(raw) & mask) << shift);
}
