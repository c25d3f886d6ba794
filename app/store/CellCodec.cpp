#include "store/CellCodec.h"

#include <QtEndian>
#include <cmath>
#include <limits>

namespace {

// A cell's first varint: an even number is a scaled value (zig-zag coded,
// shifted up by one), the odd marker announces eight bytes of a double.
constexpr quint64 DoubleMarker = 1;
constexpr int DoubleSize = 8;

// The text of a value scaled by 10^decimals, as CellCodec::fixed gives it.
QString scaledText(qint32 scaled, int decimals)
{
    const qint64 magnitude = qAbs(qint64(scaled));
    QString digits = QString::number(magnitude).rightJustified(decimals + 1, QLatin1Char('0'));
    if (decimals > 0)
        digits.insert(digits.size() - decimals, QLatin1Char('.'));
    return scaled < 0 ? QLatin1Char('-') + digits : digits;
}

// The scaled value that gives text back, if there is one.
bool scale(const QString &text, int decimals, qint32 &scaled)
{
    bool ok = false;
    const qint64 wide = QString(text).remove(QLatin1Char('.')).toLongLong(&ok);
    if (!ok || wide < std::numeric_limits<qint32>::min() || wide > std::numeric_limits<qint32>::max())
        return false;
    scaled = qint32(wide);
    return scaledText(scaled, decimals) == text;
}

constexpr double PowersOfTen[] = {1, 10, 100, 1000, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};

// The scaled value without formatting the text, where that is certain to
// give the same: the product is far from a rounding boundary, fits 32 bits
// and is no negative value that rounds to zero (whose text is "-0.0").
bool scaleQuickly(double value, int decimals, qint32 &scaled)
{
    if (decimals < 0 || decimals > 9 || !std::isfinite(value))
        return false;
    const double product = value * PowersOfTen[decimals];
    const double rounded = std::nearbyint(product);
    if (std::abs(std::abs(product - rounded) - 0.5) < 1e-6 || std::abs(rounded) > 2.0e9 ||
        (rounded == 0 && std::signbit(value)))
        return false;
    scaled = qint32(rounded);
    return true;
}

void putVarint(QByteArray &out, quint64 value)
{
    while (value >= 0x80) {
        out.append(char((value & 0x7F) | 0x80));
        value >>= 7;
    }
    out.append(char(value));
}

bool takeVarint(const QByteArray &in, int &pos, quint64 &value)
{
    value = 0;
    for (int shift = 0; shift < 64 && pos < in.size(); shift += 7) {
        const quint8 byte = quint8(in.at(pos++));
        value |= quint64(byte & 0x7F) << shift;
        if (!(byte & 0x80))
            return true;
    }
    return false;
}

quint64 zigzag(qint32 value)
{
    return quint64(quint32(value) << 1 ^ quint32(value >> 31));
}

qint32 unzigzag(quint64 value)
{
    return qint32(quint32(value >> 1) ^ -quint32(value & 1));
}

} // namespace

CellCodec::CellCodec(const QList<int> &decimals) : mDecimals(decimals) {}

QString CellCodec::fixed(double value, int decimals)
{
    return QString::number(value, 'f', decimals);
}

QByteArray CellCodec::encode(const QVector<double> &values) const
{
    QByteArray out;
    out.reserve(values.size() * 2);
    for (int i = 0; i < values.size(); ++i) {
        const int decimals = mDecimals.value(i);
        qint32 scaled = 0;
        if (scaleQuickly(values.at(i), decimals, scaled) ||
            scale(fixed(values.at(i), decimals), decimals, scaled)) {
            putVarint(out, zigzag(scaled) << 1);
            continue;
        }
        putVarint(out, DoubleMarker);
        char bytes[DoubleSize];
        qToLittleEndian(values.at(i), bytes);
        out.append(bytes, DoubleSize);
    }
    return out;
}

QStringList CellCodec::texts(const QByteArray &cells) const
{
    QStringList texts;
    texts.reserve(mDecimals.size());
    int pos = 0;
    for (int i = 0; i < mDecimals.size(); ++i) {
        quint64 code = 0;
        if (!takeVarint(cells, pos, code))
            break;
        if (code == DoubleMarker) {
            if (pos + DoubleSize > cells.size())
                break;
            texts << fixed(qFromLittleEndian<double>(cells.constData() + pos), mDecimals.at(i));
            pos += DoubleSize;
        } else if (code & 1) {
            break;
        } else {
            texts << scaledText(unzigzag(code >> 1), mDecimals.at(i));
        }
    }
    return texts;
}
