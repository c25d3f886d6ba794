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
    // Finished events kept per transfer; a peer that never stops sending
    // must not grow memory without limit. The oldest go first.
    static constexpr int MaxKeptEvents = 4096;

    // A text that arrives in numbered parts of a fixed size, with a bit per
    // part received since the last clear.
    struct PartedBytes
    {
        PartedBytes(int size, int partSize, int partCount);

        // Copies the part's bytes to its place; what does not fit is dropped.
        // Part numbers count from 1; others are ignored, and so is a part
        // too short to fill its place. True when the part was taken.
        bool store(int part, const QByteArray &bytes);
        bool complete() const { return received == (quint32(1) << partCount) - 1; }

        QByteArray bytes;
        quint32 received = 0;
        int partSize;
        int partCount;
    };

    // A history event is assembled from twelve parts of one transfer.
    // Returns the finished 78-byte record after the last part if all twelve
    // arrived, else null. Parts 0 to 10 need seven bytes, part 11 one; a
    // part 11 without it ends the record unfinished.
    // dropped is set when this part ends a record that is thrown away: a new
    // start over an unfinished one, or a last part with parts missing or
    // without its start.
    QByteArray addEventPart(int part, const QByteArray &bytes, bool *dropped = nullptr);
    void clearEvents();

    QDateTime deviceTime;
    PartedBytes firmwareVersion{15, 7, 3};
    PartedBytes batteryCode{32, 6, 6};
    PartedBytes modelCode{32, 6, 6};
    std::array<qint32, ParameterCount> parameterValues{};
    quint32 eventCount = 0;
    // The finished events of the current transfer.
    QList<QByteArray> eventBuffers;
    // The event being assembled, between its part 0 and its last part:
    // parts of an event whose start was lost must not land in another.
    QByteArray openEvent;
    quint32 openEventParts = 0; // bit per part received
    bool eventOpen = false;
};
