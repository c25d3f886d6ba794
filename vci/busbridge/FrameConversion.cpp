/*
 * Converts between QCanBusFrame and the VciFrame record, limited to classic frames of at most 8
 * data bytes. toVci rejects longer payloads and stamps frames in 100 us units. fromVci checks
 * length and identifier range before building a Qt frame, then lets Qt validate it.
 */
#include "FrameConversion.h"

#include <QElapsedTimer>
#include <algorithm>

namespace FrameConversion {
namespace {

constexpr int kMaxPayload = 8;
constexpr uint32_t kMaxStandardId = 0x7FF;
constexpr uint32_t kMaxExtendedId = 0x1FFFFFFF;

// Time stamps count 100 us steps, wrapping at 32 bits. Plugins that give no
// time stamp get the library's own clock.
uint32_t timestampOf(const QCanBusFrame &frame)
{
    const QCanBusFrame::TimeStamp stamp = frame.timeStamp();
    qint64 micros = stamp.seconds() * 1000000 + stamp.microSeconds();
    // A zero stamp means the plugin gave none, so a process-wide elapsed timer, started on first
    // use, supplies the time instead.
    if (micros == 0) {
        static QElapsedTimer clock;
        if (!clock.isValid())
            clock.start();
        micros = clock.nsecsElapsed() / 1000;
    }
    // Example: 2.5 s is 2500000 us, giving 25000; the cast keeps only the low 32 bits, so the
    // count wraps.
    return static_cast<uint32_t>(micros / 100);
}

} // namespace

bool toVci(const QCanBusFrame &frame, VciFrame &out)
{
    const QByteArray payload = frame.payload();
    if (payload.size() > kMaxPayload)
        return false;
    out = VciFrame();
    out.identifier = frame.frameId();
    out.timestamp = timestampOf(frame);
    out.timestampValid = 1;
    out.remote = frame.frameType() == QCanBusFrame::RemoteRequestFrame ? 1 : 0;
    out.extended = frame.hasExtendedFrameFormat() ? 1 : 0;
    out.length = static_cast<uint8_t>(payload.size());
    std::copy(payload.cbegin(), payload.cend(), out.payload);
    return true;
}

bool fromVci(const VciFrame &frame, QCanBusFrame &out)
{
    // Example: identifier 0x800 passes with extended set but fails as a standard frame, whose
    // limit is 0x7FF.
    const uint32_t maxId = frame.extended ? kMaxExtendedId : kMaxStandardId;
    if (frame.length > kMaxPayload || frame.identifier > maxId)
        return false;
    out = QCanBusFrame(frame.remote ? QCanBusFrame::RemoteRequestFrame : QCanBusFrame::DataFrame);
    out.setExtendedFrameFormat(frame.extended != 0);
    out.setFrameId(frame.identifier);
    // A remote frame's payload only carries the requested length.
    out.setPayload(QByteArray(reinterpret_cast<const char *>(frame.payload), frame.length));
    return out.isValid();
}

} // namespace FrameConversion
