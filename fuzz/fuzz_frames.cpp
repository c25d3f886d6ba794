// The broadcast decoder, any frame of any length from any node. A frame
// shorter than the eight bytes of a broadcast changes nothing; a full frame
// of any of the 26 kinds decodes to values that the simulator's own encoder,
// written apart from the decoder, packs back into the same values.
#include "FuzzSupport.h"
#include "SignalEncoder.h"
#include "can/SignalValues.h"

#include <QtEndian>
#include <cmath>

using FuzzSupport::require;

namespace {

struct Layout
{
    int kind;
    double scale;
    double offset;
};

// Physical value as the pages read it: integers of a signal that can go
// below zero are read signed.
double physical(const QVariant &value, const Layout &layout)
{
    if (layout.kind == SignalDescriptor::RealKind)
        return value.toDouble();
    return layout.offset < 0 ? double(qint32(value.toUInt())) : double(value.toUInt());
}

QHash<int, Layout> layouts(const SignalValues &values)
{
    QHash<int, Layout> result;
    for (const auto &rows : values.frameLayouts())
        for (const SignalDescriptor &d : rows)
            result.insert(d.index, {d.kind, d.scale, double(d.offset)});
    return result;
}

// What a frame from that node could touch: its battery's values and the
// list of batteries on the bus.
QVector<QVariant> snapshot(const SignalValues &values, quint32 dev)
{
    QVector<QVariant> all;
    for (int i = 0; i < SignalValues::SignalCount; ++i)
        all << values.value(dev, i);
    for (quint8 known : values.knownDeviceIds())
        all << known;
    return all;
}

void checkRoundTrip(SignalValues &decoder, quint32 key, quint8 dev, const QHash<int, Layout> &layout)
{
    QVector<double> physicalValues(SignalEncoder::SignalCount, 0.0);
    QList<int> signalsOfKey;
    for (const SignalRow &row : SignalEncoder::rows()) {
        if (row.key != key)
            continue;
        for (int k = 0; k < row.count; ++k) {
            const int s = row.firstSignal + k;
            signalsOfKey << s;
            physicalValues[s] = physical(decoder.value(dev, s), layout.value(s));
        }
    }
    static SignalValues second;
    second.OnNewCanFrame(ulong(key << 8 | dev), SignalEncoder::encode(key, physicalValues), 0);
    for (int s : signalsOfKey) {
        const Layout &l = layout.value(s);
        const double first = physicalValues.at(s);
        const double again = physical(second.value(dev, s), l);
        require(std::fabs(first - again) <= std::fabs(l.scale) + 1e-6 * std::fabs(first),
                "a decoded value survives the simulator's encoder");
    }
}

} // namespace

// Input: frames of [identifier, 4 bytes big-endian][length byte][data].
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzSupport::ensureApplication();
    static SignalValues decoder;
    static const QHash<int, Layout> layout = layouts(decoder);
    static const QVector<quint32> keys = SignalEncoder::frameKeys();
    size_t at = 0;
    while (at + 5 <= size) {
        quint32 id = qFromBigEndian<quint32>(data + at);
        const int length = std::min<int>(data[at + 4] & 0x0F, 8);
        at += 5;
        if (at + size_t(length) > size)
            break;
        // Most identifiers would miss the 26 kinds: the low bits of the
        // first byte pick one of them now and then.
        if (data[at - 5] & 0x80)
            id = keys.at(int(id >> 8) % keys.size()) << 8 | (id & 0xFF);
        const QByteArray bytes(reinterpret_cast<const char *>(data + at), length);
        at += size_t(length);
        if (length < 8) {
            const QVector<QVariant> before = snapshot(decoder, id & 0xFF);
            decoder.OnNewCanFrame(ulong(id), bytes, 0);
            require(snapshot(decoder, id & 0xFF) == before, "a short frame changes nothing");
            continue;
        }
        decoder.OnNewCanFrame(ulong(id), bytes, 0);
        const quint8 dev = quint8(id & 0xFF);
        if (dev < SignalValues::DeviceCount && keys.contains(id >> 8))
            checkRoundTrip(decoder, id >> 8, dev, layout);
    }
    return 0;
}
