#pragma once

// Frames of the simulator's batteries handed to the signal catalogue the
// way the CAN device hands over one poll: as one batch.

#include "can/CanFrame.h"

#include <QCanBusFrame>
#include <QVector>

#include <algorithm>

namespace FrameBatches {

inline CanFrame canFrame(const QCanBusFrame &frame)
{
    CanFrame entry;
    entry.id = frame.frameId();
    entry.length = quint8(qMin(frame.payload().size(), CanFrame::MaxLength));
    std::copy_n(frame.payload().constData(), entry.length, entry.data.begin());
    return entry;
}

inline CanFrameBatch batchOf(const QVector<QCanBusFrame> &frames)
{
    CanFrameBatch batch;
    for (const QCanBusFrame &frame : frames)
        batch << canFrame(frame);
    return batch;
}

} // namespace FrameBatches
