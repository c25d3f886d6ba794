#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <array>

// What one battery (slave) has reported about itself in answers to the
// service's requests. One per slave number, kept for the whole run.
struct SlaveRecord
{
    static constexpr int ParameterCount = 81;
    static constexpr int EventSize = 78;

    // A text that arrives in numbered parts of a fixed size, with a bit per
    // part received since the last clear.
    struct PartedBytes
    {
        PartedBytes(int size, int partSize, int partCount);

        // Copies the part's bytes to its place; what does not fit is dropped.
        // Part numbers count from 1; others are ignored.
        void store(int part, const QByteArray &bytes);
        bool complete() const { return received == (quint32(1) << partCount) - 1; }

        QByteArray bytes;
        quint32 received = 0;
        int partSize;
        int partCount;
    };

    // A history event is assembled from twelve parts of one transfer.
    // Returns the finished 78-byte record after the last part, else null.
    QByteArray addEventPart(int part, const QByteArray &bytes);
    void clearEvents();

    QDateTime deviceTime;
    PartedBytes firmwareVersion{15, 7, 3};
    PartedBytes batteryCode{32, 6, 6};
    PartedBytes modelCode{32, 6, 6};
    std::array<qint32, ParameterCount> parameterValues{};
    quint32 eventCount = 0;
    QList<QByteArray> eventBuffers;
    // True between an event's part 0 and its last part: parts of an event
    // whose start was lost must not land in the previous event's record.
    bool eventOpen = false;
};
