// Decode cost of SignalValues::OnNewCanFrame: nanoseconds per frame for each
// of the 26 broadcast keys, for a mixed stream of 28 batteries sending all
// of them, and the heap allocations per frame in that stream.
//
// Usage: bench_signalvalues [rounds of the mixed stream, default 2000]

#include "can/SignalValues.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTextStream>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <vector>

// Every heap allocation of the process (Qt's containers included) goes
// through malloc; counting it shows whether decoding allocates.
#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)
#define ORVALIX_COUNT_MALLOC 1
static std::atomic<quint64> mallocCalls{0};
extern "C" void *__libc_malloc(size_t size);
extern "C" void *malloc(size_t size)
{
    mallocCalls.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(size);
}
#endif

namespace {

struct Frame
{
    ulong id;
    QByteArray data;
};

constexpr int PayloadVariants = 16;
constexpr int DeviceCount = 28;

QByteArray randomPayload(QRandomGenerator &random)
{
    QByteArray data(8, '\0');
    for (char &byte : data)
        byte = char(random.bounded(256));
    return data;
}

// Frames of one key for every battery, each with several payloads.
std::vector<Frame> framesOfKey(quint32 key, QRandomGenerator &random)
{
    std::vector<Frame> frames;
    for (int variant = 0; variant < PayloadVariants; ++variant) {
        for (int devId = 0; devId < DeviceCount; ++devId)
            frames.push_back({ulong(key) << 8 | ulong(devId), randomPayload(random)});
    }
    return frames;
}

double nsPerFrame(SignalValues &values, const std::vector<Frame> &frames, int rounds)
{
    for (const Frame &frame : frames) // warm-up
        values.OnNewCanFrame(frame.id, frame.data, 0);
    QElapsedTimer timer;
    timer.start();
    for (int round = 0; round < rounds; ++round) {
        for (const Frame &frame : frames)
            values.OnNewCanFrame(frame.id, frame.data, 0);
    }
    return double(timer.nsecsElapsed()) / (double(rounds) * double(frames.size()));
}

quint64 mallocCount()
{
#ifdef ORVALIX_COUNT_MALLOC
    return mallocCalls.load(std::memory_order_relaxed);
#else
    return 0;
#endif
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int mixedRounds = argc > 1 ? std::max(1, atoi(argv[1])) : 2000;
    QTextStream out(stdout);
    QRandomGenerator random(20240611);
    SignalValues values;

    QList<quint32> keys = values.frameLayouts().keys();
    std::sort(keys.begin(), keys.end());

    out << "decode cost per frame, key by key (" << DeviceCount << " batteries, " << PayloadVariants
        << " payloads each)\n";
    out << "key      signals  ns/frame\n";
    std::vector<Frame> mixed;
    for (quint32 key : keys) {
        const std::vector<Frame> frames = framesOfKey(key, random);
        mixed.insert(mixed.end(), frames.begin(), frames.end());
        const double ns = nsPerFrame(values, frames, 2000);
        out << QStringLiteral("0x%1 %2 %3\n")
                   .arg(key, 5, 16, QLatin1Char('0'))
                   .arg(values.frameLayouts().value(key).size(), 8)
                   .arg(ns, 9, 'f', 1);
    }
    const std::vector<Frame> unknown = framesOfKey(0x18FF00, random);
    out << QStringLiteral("unknown key    0 %1\n").arg(nsPerFrame(values, unknown, 2000), 9, 'f', 1);

    // All 26 kinds from all 28 batteries, in shuffled order.
    std::shuffle(mixed.begin(), mixed.end(), random);
    const quint64 mallocBefore = mallocCount();
    const double mixedNs = nsPerFrame(values, mixed, mixedRounds);
    const quint64 mallocs = mallocCount() - mallocBefore;
    const double frames = double(mixedRounds + 1) * double(mixed.size());
    out << "\nmixed stream: " << mixed.size() << " distinct frames x " << mixedRounds << " rounds\n";
    out << QStringLiteral("mixed stream: %1 ns/frame (%2 million frames/s on one core)\n")
               .arg(mixedNs, 0, 'f', 1)
               .arg(1000.0 / mixedNs, 0, 'f', 2);
#ifdef ORVALIX_COUNT_MALLOC
    out << QStringLiteral("heap allocations per frame: %1\n").arg(double(mallocs) / frames, 0, 'g', 3);
#else
    Q_UNUSED(mallocs)
    out << "heap allocations per frame: not counted in this build\n";
#endif
    return 0;
}
