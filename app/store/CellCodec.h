#pragma once

#include <QByteArray>
#include <QList>
#include <QStringList>
#include <QVector>

// Packs a recorded row's values into few bytes and gives back exactly the
// text each value is shown and saved with (fixed notation with its column's
// decimals). A value whose text a 32-bit integer scaled by 10^decimals
// gives back is kept as that integer, zig-zag varint coded (one to three
// bytes for live values); anything else (huge, NaN) is kept as its double.
class CellCodec
{
public:
    // decimals: one entry per value of a row, in order.
    explicit CellCodec(const QList<int> &decimals);

    QByteArray encode(const QVector<double> &values) const;
    // The texts of the values; what cannot be decoded (a damaged cell)
    // gives no text, so the list is then shorter than a row.
    QStringList texts(const QByteArray &cells) const;
    int valueCount() const { return mDecimals.size(); }

    // The text of a value: fixed notation, the given decimals.
    static QString fixed(double value, int decimals);

private:
    QList<int> mDecimals;
};
