#pragma once

#include <QByteArray>
#include <QVector>

// One row of the broadcast layout: `count` signals side by side, signal
// firstSignal + k having its least significant bit at startBit + k * step.
struct SignalRow
{
    quint32 key;
    int firstSignal;
    int count;
    int startBit;
    int step;
    int bits;
    double scale;
    double offset;
};

// Packs physical signal values into the 8 data bytes of a broadcast frame.
// The data bytes form one big-endian 64-bit word; start bit s names bit
// (s mod 8) of byte (s div 8).
class SignalEncoder
{
public:
    static constexpr int SignalCount = 210;

    static const QVector<SignalRow> &rows();
    static const QVector<quint32> &frameKeys();
    // values holds SignalCount physical values indexed by signal number.
    static QByteArray encode(quint32 key, const QVector<double> &values);
    // Scaled raw value, rounded and clamped to what the row's bits can hold.
    static quint32 rawValue(double value, const SignalRow &row);
    static quint64 place(quint64 word, quint32 raw, int startBit, int bits);
};
