#pragma once

#include <QMetaType>
#include <QVector>
#include <array>

// One received frame as the device hands it on in a batch per poll: no
// allocation of its own, so a poll of many frames costs one.
struct CanFrame
{
    static constexpr int MaxLength = 8;

    quint32 id = 0;
    quint32 timeStamp = 0;
    quint8 length = 0; // data bytes, 0 to 8
    std::array<char, MaxLength> data{};

    QByteArray bytes() const { return QByteArray(data.data(), length); }
};

using CanFrameBatch = QVector<CanFrame>;

Q_DECLARE_METATYPE(CanFrame)
Q_DECLARE_METATYPE(CanFrameBatch)
