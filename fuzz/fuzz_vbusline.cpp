// The virtual bus's frame line: what the client accepts survives a round
// trip through its own writer, and what the server passes on every client
// can read.
#include "FuzzSupport.h"
#include "VirtualBusDevice.h"
#include "VirtualBusServer.h"

using FuzzSupport::require;

namespace {

// Compares the identifier, type, format flags and payload. Nothing else of the two frames, such as
// a timestamp, is compared.
bool sameFrame(const QCanBusFrame &a, const QCanBusFrame &b)
{
    return a.frameId() == b.frameId() && a.frameType() == b.frameType() &&
           a.hasExtendedFrameFormat() == b.hasExtendedFrameFormat() &&
           a.hasFlexibleDataRateFormat() == b.hasFlexibleDataRateFormat() &&
           a.hasBitrateSwitch() == b.hasBitrateSwitch() &&
           a.hasErrorStateIndicator() == b.hasErrorStateIndicator() && a.payload() == b.payload();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray text(reinterpret_cast<const char *>(data), int(size));
    QCanBusFrame frame;
    const bool parsed = VirtualBusDevice::parseFrame(text, &frame);
    if (parsed) {
        // A flexible data rate frame may carry up to 64 bytes and a classic frame 8.
        require(frame.payload().size() <= (frame.hasFlexibleDataRateFormat() ? 64 : 8),
                "payload within its format");
        require(frame.hasExtendedFrameFormat() || frame.frameId() <= 0x7FF,
                "a standard identifier has 11 bits");
        QCanBusFrame again;
        require(VirtualBusDevice::parseFrame(VirtualBusDevice::formatFrame(frame), &again),
                "a written frame parses");
        require(sameFrame(frame, again), "a frame survives its round trip");
    }
    // The server sees the line with a channel prefix, as a sender writes it, while parseFrame
    // reads it without the prefix. Any line the server would pass on must therefore also parse on
    // its own.
    if (VirtualBusServer::isWellFormed("can0:" + text))
        require(parsed, "every line the server passes on a client can read");
    return 0;
}
