/*
 * Replays a recorded frame list onto a CAN bus, keeping the recorded spacing scaled by a speed
 * factor. open() creates and connects the device. start() waits for the connected state and then
 * begins a pass timed by mPass. schedule() arms the single-shot timer for the next due entry, and
 * onTimer() writes every entry that is due, then schedules again. At the end of the list the
 * replay either emits finished() or, when looping, restarts after a short pause.
 */
#include "TraceReplay.h"

#include "BatteryPack.h"
#include "VirtualBusDevice.h"
#include "VirtualBusServer.h"

#include <QCanBus>
#include <QCanBusDevice>

namespace {

// Gap before each repeated pass, so the last frame of one pass and the first frame of the next are
// not sent together.
constexpr qint64 LoopPauseMs = 100;

} // namespace

TraceReplay::TraceReplay(QVector<CandumpLog::Entry> entries, double speed, bool loop, QObject *parent)
    : QObject(parent), mEntries(std::move(entries)), mSpeed(speed), mLoop(loop)
{
    mTimer.setSingleShot(true);
    connect(&mTimer, &QTimer::timeout, this, &TraceReplay::onTimer);
}

bool TraceReplay::open(const QString &plugin, const QString &interface, QString *error)
{
    const QString name = BatteryPack::normalisedInterface(plugin, interface);
    VirtualBusServer::hostFor(plugin, name, this);
    QString createError;
    // virtualcan is served by the program's own device class rather than through QCanBus.
    if (plugin == QLatin1String("virtualcan"))
        mDevice = new VirtualBusDevice(name);
    else
        mDevice = QCanBus::instance()->createDevice(plugin, name, &createError);
    if (!mDevice) {
        *error = createError.isEmpty() ? QStringLiteral("no CAN bus plugin \"%1\"").arg(plugin) : createError;
        return false;
    }
    mDevice->setParent(this);
    if (!mDevice->connectDevice()) {
        *error = mDevice->errorString();
        return false;
    }
    return true;
}

void TraceReplay::start()
{
    // The log's first frames must not go to a bus not yet joined.
    if (mDevice->state() != QCanBusDevice::ConnectedState) {
        // The connection stays in place, but the mPass guard lets only the first arrival in the
        // connected state start the replay.
        connect(mDevice, &QCanBusDevice::stateChanged, this, [this](QCanBusDevice::CanBusDeviceState state) {
            if (state == QCanBusDevice::ConnectedState && !mPass.isValid())
                start();
        });
        return;
    }
    mNext = 0;
    mPauseMs = 0;
    mPass.start();
    schedule();
}

qint64 TraceReplay::dueMs(int index) const
{
    // Example: an entry 2,500,000 µs after the first, at speed 2, is due at 1250 ms. On later loop
    // passes the 100 ms pause is added.
    return mPauseMs +
           qint64(double(mEntries.at(index).microseconds - mEntries.first().microseconds) / 1000.0 / mSpeed);
}

void TraceReplay::schedule()
{
    if (mNext >= mEntries.size()) {
        // An empty list finishes even when looping, since a pass with nothing in it would only
        // reschedule itself.
        if (!mLoop || mEntries.isEmpty()) {
            emit finished();
            return;
        }
        mNext = 0;
        mPauseMs = LoopPauseMs;
        mPass.start();
    }
    // Entries already late get a delay of 0 instead of a negative one.
    mTimer.start(int(qMax<qint64>(0, dueMs(mNext) - mPass.elapsed())));
}

void TraceReplay::onTimer()
{
    const qint64 now = mPass.elapsed();
    // Every entry due by now goes out in this one wake-up, which covers equal timestamps and timer
    // lag. A frame is counted in mSent only when the device is connected and accepts it.
    for (; mNext < mEntries.size() && dueMs(mNext) <= now; ++mNext) {
        if (mDevice->state() == QCanBusDevice::ConnectedState &&
            mDevice->writeFrame(mEntries.at(mNext).frame))
            ++mSent;
    }
    schedule();
}
