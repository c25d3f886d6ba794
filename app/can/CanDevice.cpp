#include "can/CanDevice.h"

#include <vector>

#include "can/BusTiming.h"
#include "can/VciLibrary.h"
#include "logging/Log.h"

#include <QMetaMethod>
#include <QMetaType>
#include <algorithm>
#include <iterator>

namespace {

// How a device type takes its bus timing; other types are neither opened
// nor configured, only cleared and started.
enum class TimingForm
{
    None,
    RegisterPair,
    TimingWord
};

struct DeviceTypeRow
{
    uint32_t type;
    TimingForm form;
};

constexpr DeviceTypeRow kDeviceTypes[] = {
    {3, TimingForm::RegisterPair},
    {4, TimingForm::RegisterPair},
    {20, TimingForm::TimingWord},
    {21, TimingForm::TimingWord},
};

TimingForm timingForm(uint32_t type)
{
    const auto row = std::find_if(std::begin(kDeviceTypes), std::end(kDeviceTypes),
                                  [type](const DeviceTypeRow &r) { return r.type == type; });
    return row == std::end(kDeviceTypes) ? TimingForm::None : row->form;
}

// The caller has checked that data fits one classic frame.
VciFrame outgoingFrame(ulong id, bool extended, const QByteArray &data)
{
    VciFrame frame = {};
    frame.identifier = static_cast<uint32_t>(id);
    frame.extended = extended ? 1 : 0;
    frame.length = static_cast<uint8_t>(data.size());
    std::copy(data.cbegin(), data.cend(), frame.payload);
    return frame;
}

void registerFrameTypes()
{
    qRegisterMetaType<ulong>("ulong");
    qRegisterMetaType<QByteArray>("QByteArray");
    qRegisterMetaType<CanFrameBatch>("CanFrameBatch");
}

} // namespace

CanDevice::CanDevice(QObject *parent)
    : QObject(parent), mLibrary(std::make_unique<VciLibrary>()), mTimer(this)
{
    registerFrameTypes();
    mTimer.setInterval(kPollIntervalMs);
    connect(&mTimer, &QTimer::timeout, this, &CanDevice::OnTimeout);
}

CanDevice::CanDevice(const VciFunctions &functions, QObject *parent)
    : QObject(parent), mVci(functions), mTimer(this)
{
    registerFrameTypes();
    mTimer.setInterval(kPollIntervalMs);
    connect(&mTimer, &QTimer::timeout, this, &CanDevice::OnTimeout);
}

CanDevice::~CanDevice()
{
    close();
}

int CanDevice::open(int canTypeId, int canId, bool isExtern, int canChannel, int baud)
{
    close();
    mCanTypeId = static_cast<uint32_t>(canTypeId);
    mCanId = static_cast<uint32_t>(canId);
    mIsExtern = isExtern;
    mCanChannel = static_cast<uint32_t>(canChannel);
    mBaud = baud;
    mRecoveryDelayMs = 0;
    mPendingError = 0;
    mHeldError = 0;
    mOverflowLost = 0;
    mOverflowLogged = 0;
    if (init() < 0)
        return -1;
    mTimer.start();
    return 0;
}

void CanDevice::close()
{
    if (mOpened) {
        mVci.closeDevice(mCanTypeId, mCanId);
        mOpened = false;
    }
    mTimer.stop();
}

void CanDevice::shutDown()
{
    mShutDown = true;
    close();
}

int CanDevice::setFilter(ulong filterCode, ulong filterMask, ulong filterMode)
{
    mFilterCode = static_cast<uint32_t>(filterCode);
    mFilterMask = static_cast<uint32_t>(filterMask);
    mFilterMode = static_cast<uint32_t>(filterMode);
    return init();
}

int CanDevice::setFilter(ulong filterCode, ulong filterMask)
{
    return setFilter(filterCode, filterMask, 1);
}

void CanDevice::writeData(ulong id, QByteArray data)
{
    if (!mOpened)
        return;
    // A classic CAN frame carries at most 8 bytes; cutting would send a
    // different message than the caller meant, so longer data is refused.
    if (data.size() > kMaxPayload) {
        LOG_WARN() << "CanDevice::writeData: data longer than 8 bytes, frame not sent:" << data.size();
        return;
    }
    const VciFrame frame = outgoingFrame(id, mIsExtern, data);
    if (mVci.transmit(mCanTypeId, mCanId, mCanChannel, &frame, 1) == 1)
        return;
    LOG_WARN() << "CanDevice::writeData: failed to transmit, going to reset can...";
    reinitialise("CanDevice::writeData: reset can failed.", "CanDevice::writeData: reset can success.");
}

void CanDevice::writeFrames(ulong id, QList<QByteArray> frames)
{
    if (!mOpened || frames.isEmpty())
        return;
    std::vector<VciFrame> batch;
    batch.reserve(size_t(frames.size()));
    for (const QByteArray &data : qAsConst(frames)) {
        if (data.size() > kMaxPayload) {
            LOG_WARN() << "CanDevice::writeFrames: data longer than 8 bytes, frames not sent:" << data.size();
            return;
        }
        batch.push_back(outgoingFrame(id, mIsExtern, data));
    }
    const auto count = static_cast<uint32_t>(batch.size());
    if (mVci.transmit(mCanTypeId, mCanId, mCanChannel, batch.data(), count) == count)
        return;
    LOG_WARN() << "CanDevice::writeFrames: failed to transmit, going to reset can...";
    reinitialise("CanDevice::writeFrames: reset can failed.", "CanDevice::writeFrames: reset can success.");
}

void CanDevice::OnTimeout()
{
    const auto received = static_cast<int32_t>(
        mVci.receive(mCanTypeId, mCanId, mCanChannel, mReceiveBuffer.data(), kReceiveBatch, 0));
    if (received > 0) {
        deliver(received);
        mPendingError = 0;
        mRecoveryDelayMs = 0;
        // A full batch means the adapter may be holding more than it can
        // keep: its overflow is looked for now, since a flooded bus never
        // gives the empty poll that reads errors otherwise.
        if (received >= kReceiveBatch) {
            const uint32_t error = readError();
            if (mHeldError == 0)
                mHeldError = error;
        } else {
            endOverflow();
        }
        return;
    }
    endOverflow();
    const uint32_t error = mHeldError != 0 ? mHeldError : readError();
    mHeldError = 0;
    // Reading the error clears it in the adapter: one seen while waiting
    // to retry is kept, or an adapter that reports once per failed attempt
    // would look clean on the next poll and never be retried.
    if (error != 0)
        mPendingError = error;
    if (mPendingError == 0) {
        // Clean for a while (twice the last wait, at least a few polls):
        // the next error is a new one. An error that comes and goes between
        // polls still backs off.
        const int settled = std::max(2 * mRecoveryDelayMs, kSettleMs);
        if (mRecoveryDelayMs > 0 && mSinceRecovery.elapsed() >= settled)
            mRecoveryDelayMs = 0;
        return;
    }
    recover();
}

// A pending error usually means the channel fell off the bus or lost its
// adapter; re-initialising as after a failed transmission brings it back
// once the cause is gone. An error that persists would otherwise reopen the
// adapter on every poll, throwing away what it had queued and flooding the
// log, so the attempts back off, doubling up to a few seconds, until the
// polls stay clean. Polling continues either way.
void CanDevice::recover()
{
    if (mRecoveryDelayMs > 0 && mSinceRecovery.isValid() && mSinceRecovery.elapsed() < mRecoveryDelayMs)
        return;
    LOG_WARN().noquote()
        << QStringLiteral("OnTimeout: read error: %1, going to reset can.").arg(mPendingError);
    mPendingError = 0;
    reinitialise("CanDevice::OnTimeout: reset can failed.", "CanDevice::OnTimeout: reset can success.");
    mSinceRecovery.start();
    mRecoveryDelayMs =
        mRecoveryDelayMs == 0 ? kPollIntervalMs : std::min(mRecoveryDelayMs * 2, kMaxRecoveryDelayMs);
}

uint32_t CanDevice::readError()
{
    VciErrorInfo error = {};
    mVci.readErrInfo(mCanTypeId, mCanId, mCanChannel, &error);
    if (error.errorCode != kQueueOverflow)
        return error.errorCode;
    noteOverflow(error);
    return 0;
}

// Logged when it starts, with the frames lost so far; what is lost after
// that is summed up once the adapter's queue is drained.
void CanDevice::noteOverflow(const VciErrorInfo &error)
{
    const quint64 lost =
        quint64(error.detail[0]) | quint64(error.detail[1]) << 8 | quint64(error.detail[2]) << 16;
    const bool starts = mOverflowLost == 0;
    mOverflowLost += lost;
    if (!starts)
        return;
    mOverflowLogged = mOverflowLost;
    LOG_WARN().noquote()
        << QStringLiteral("CanDevice: adapter receive queue overflowed, %1 frames lost.").arg(mOverflowLost);
}

void CanDevice::endOverflow()
{
    if (mOverflowLost == 0)
        return;
    // What the adapter counted since the last full poll belongs to this
    // episode, not to a new one.
    const uint32_t error = readError();
    if (mHeldError == 0)
        mHeldError = error;
    if (mOverflowLost > mOverflowLogged) {
        LOG_WARN().noquote() << QStringLiteral(
                                    "CanDevice: adapter receive queue overflow over, %1 frames lost in all.")
                                    .arg(mOverflowLost);
    }
    mOverflowLost = 0;
    mOverflowLogged = 0;
}

void CanDevice::deliver(int count)
{
    // Never trust a library to stay within the buffer it was given.
    const int frames = std::min(count, kReceiveBatch);
    CanFrameBatch batch;
    batch.reserve(frames);
    for (int i = 0; i < frames; ++i) {
        const VciFrame &frame = mReceiveBuffer[static_cast<size_t>(i)];
        // A remote frame asks for data and carries none; no receiver here
        // answers one, and taken as data it would read as zero bytes.
        if (frame.remote)
            continue;
        // Bytes beyond the length are whatever the adapter left there: only
        // the real length lets receivers tell a short frame from a full one.
        CanFrame out;
        out.id = frame.identifier;
        out.timeStamp = frame.timestamp;
        out.length = static_cast<quint8>(std::min<int>(frame.length, kMaxPayload));
        std::copy_n(reinterpret_cast<const char *>(frame.payload), out.length, out.data.begin());
        batch.append(out);
    }
    if (batch.isEmpty())
        return;
    if (isSignalConnected(QMetaMethod::fromSignal(&CanDevice::newData))) {
        for (const CanFrame &frame : qAsConst(batch))
            emit newData(frame.id, frame.bytes(), frame.timeStamp);
    }
    emit newFrames(batch);
}

void CanDevice::reinitialise(const char *failedLine, const char *successLine)
{
    if (init() < 0)
        LOG_ERROR() << failedLine;
    else
        LOG_DEBUG() << successLine;
}

bool CanDevice::ensureFunctions()
{
    if (!mLibrary)
        return true;
    if (!mLibrary->load())
        return false;
    mVci = mLibrary->functions();
    return true;
}

int CanDevice::init()
{
    if (mShutDown || !ensureFunctions())
        return -1;
    if (mOpened)
        mVci.closeDevice(mCanTypeId, mCanId);
    fillInitRecord();
    int result = 0;
    switch (timingForm(mCanTypeId)) {
    case TimingForm::RegisterPair:
        result = initWithRegisterPair();
        break;
    case TimingForm::TimingWord:
        result = initWithTimingWord();
        break;
    case TimingForm::None:
        break;
    }
    return result < 0 ? result : startChannel();
}

void CanDevice::fillInitRecord()
{
    mInitConfig.acceptanceCode = mFilterCode;
    mInitConfig.acceptanceMask = mFilterMask;
    mInitConfig.filterMode = static_cast<uint8_t>(mFilterMode & 0xFF);
    mInitConfig.mode = 0;
}

int CanDevice::initWithRegisterPair()
{
    if (mVci.openDevice(mCanTypeId, mCanId, 0) != 1) {
        LOG_WARN() << "CanDevice::init: failed to open can card.";
        return -1;
    }
    const BusTiming::RegisterPair pair = BusTiming::registerPair(mBaud);
    mInitConfig.timing0 = pair.timing0;
    mInitConfig.timing1 = pair.timing1;
    mOpened = true;
    if (mVci.initCan(mCanTypeId, mCanId, mCanChannel, &mInitConfig) != 1) {
        LOG_WARN() << "CanDevice::init: failed to init can device.";
        return -2;
    }
    return 0;
}

int CanDevice::initWithTimingWord()
{
    if (mVci.openDevice(mCanTypeId, mCanId, 0) != 1) {
        LOG_ERROR() << "CanDevice::init: failed to open can card.";
        return -1;
    }
    mOpened = true;
    uint32_t word = BusTiming::timingWord(mBaud);
    if (mVci.setReference(mCanTypeId, mCanId, mCanChannel, 0, &word) != 1) {
        LOG_WARN() << "CanDevice::init: failed to set reference for DUOBUS_E/2E.";
        return -2;
    }
    if (mVci.initCan(mCanTypeId, mCanId, mCanChannel, &mInitConfig) != 1) {
        LOG_WARN() << "CanDevice::init: failed to init can device.";
        return -3;
    }
    return 0;
}

int CanDevice::startChannel()
{
    mVci.clearBuffer(mCanTypeId, mCanId, mCanChannel);
    if (mVci.startCan(mCanTypeId, mCanId, mCanChannel) == 1)
        return 0;
    LOG_ERROR() << "CanDevice::init: failed to start can device.";
    return -3;
}
