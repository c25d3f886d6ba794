#include "FakeVci.h"

#include <QMutexLocker>
#include <algorithm>

namespace {

// Zero-padded lowercase hexadecimal, e.g. hex(0x1A, 4) gives "001a".
QString hex(uint32_t value, int width)
{
    return QStringLiteral("%1").arg(value, width, 16, QLatin1Char('0'));
}

QString device(uint32_t type, uint32_t index)
{
    return QStringLiteral("%1,%2").arg(type).arg(index);
}

// The argument prefix of every per-channel call, e.g. channel(4, 0, 1) gives "4,0,1".
QString channel(uint32_t type, uint32_t index, uint32_t ch)
{
    return QStringLiteral("%1,%2,%3").arg(type).arg(index).arg(ch);
}

uint32_t VCI_CALL openDevice(uint32_t type, uint32_t index, uint32_t reserved)
{
    return FakeVci::instance().record(QStringLiteral("OpenDevice"),
                                      device(type, index) + QStringLiteral(",%1").arg(reserved));
}

uint32_t VCI_CALL closeDevice(uint32_t type, uint32_t index)
{
    return FakeVci::instance().record(QStringLiteral("CloseDevice"), device(type, index));
}

uint32_t VCI_CALL initCan(uint32_t type, uint32_t index, uint32_t ch, const VciInitConfig *c)
{
    // Code and mask are written as 8 hex digits and timings as 2, giving for instance
    // ",code=00000000,mask=ffffffff,filter=1,t0=00,t1=1c,mode=0".
    const QString config = QStringLiteral(",code=%1,mask=%2,filter=%3,t0=%4,t1=%5,mode=%6")
                               .arg(hex(c->acceptanceCode, 8), hex(c->acceptanceMask, 8))
                               .arg(c->filterMode)
                               .arg(hex(c->timing0, 2), hex(c->timing1, 2))
                               .arg(c->mode);
    return FakeVci::instance().record(QStringLiteral("InitCAN"), channel(type, index, ch) + config);
}

uint32_t VCI_CALL readBoardInfo(uint32_t type, uint32_t index, VciBoardInfo *)
{
    return FakeVci::instance().record(QStringLiteral("ReadBoardInfo"), device(type, index));
}

uint32_t VCI_CALL readErrInfo(uint32_t type, uint32_t index, uint32_t ch, VciErrorInfo *error)
{
    // The scripted result of this call is used up but discarded. ReadErrInfo reports 1 and fills
    // error via readError.
    FakeVci::instance().record(QStringLiteral("ReadErrInfo"), channel(type, index, ch));
    return FakeVci::instance().readError(error);
}

uint32_t VCI_CALL readCanStatus(uint32_t type, uint32_t index, uint32_t ch, VciChannelStatus *)
{
    return FakeVci::instance().record(QStringLiteral("ReadCANStatus"), channel(type, index, ch));
}

uint32_t VCI_CALL getReference(uint32_t type, uint32_t index, uint32_t ch, uint32_t ref, void *)
{
    return FakeVci::instance().record(QStringLiteral("GetReference"),
                                      channel(type, index, ch) + QStringLiteral(",%1").arg(ref));
}

uint32_t VCI_CALL setReference(uint32_t type, uint32_t index, uint32_t ch, uint32_t ref, void *data)
{
    // Only the first 32-bit word behind data is read and logged, so data must point at four
    // readable bytes.
    const uint32_t word = *static_cast<const uint32_t *>(data);
    return FakeVci::instance().record(QStringLiteral("SetReference"),
                                      channel(type, index, ch) +
                                          QStringLiteral(",%1,word=%2").arg(ref).arg(hex(word, 8)));
}

uint32_t VCI_CALL getReceiveNum(uint32_t type, uint32_t index, uint32_t ch)
{
    return FakeVci::instance().record(QStringLiteral("GetReceiveNum"), channel(type, index, ch));
}

uint32_t VCI_CALL clearBuffer(uint32_t type, uint32_t index, uint32_t ch)
{
    return FakeVci::instance().record(QStringLiteral("ClearBuffer"), channel(type, index, ch));
}

uint32_t VCI_CALL startCan(uint32_t type, uint32_t index, uint32_t ch)
{
    return FakeVci::instance().record(QStringLiteral("StartCAN"), channel(type, index, ch));
}

uint32_t VCI_CALL resetCan(uint32_t type, uint32_t index, uint32_t ch)
{
    return FakeVci::instance().record(QStringLiteral("ResetCAN"), channel(type, index, ch));
}

uint32_t VCI_CALL transmit(uint32_t type, uint32_t index, uint32_t ch, const VciFrame *f, uint32_t count)
{
    const QByteArray data(reinterpret_cast<const char *>(f->payload), f->length);
    // Only the first frame of the call is described, and n records how many frames the call
    // carried. The payload is written as spaced hex, e.g. "01 02 03".
    const QString frame = QStringLiteral(",id=%1,ext=%2,rtr=%3,mode=%4,len=%5,data=%6,n=%7")
                              .arg(hex(f->identifier, 8))
                              .arg(f->extended)
                              .arg(f->remote)
                              .arg(f->sendMode)
                              .arg(f->length)
                              .arg(QString::fromLatin1(data.toHex(' ')))
                              .arg(count);
    const uint32_t result =
        FakeVci::instance().record(QStringLiteral("Transmit"), channel(type, index, ch) + frame);
    // Any scripted result other than 1 is returned as is, and none of the frames counts as sent or
    // triggers an answer.
    if (result != 1)
        return result;
    // A scripted success takes every frame of the call.
    for (uint32_t i = 0; i < count; ++i)
        FakeVci::instance().transmittedFrame(f[i]);
    return count;
}

uint32_t VCI_CALL receiveFrames(uint32_t type, uint32_t index, uint32_t ch, VciFrame *frames,
                                uint32_t capacity, int32_t wait)
{
    FakeVci::instance().record(QStringLiteral("Receive"),
                               channel(type, index, ch) +
                                   QStringLiteral(",cap=%1,wait=%2").arg(capacity).arg(wait));
    // Returns the number of frames copied. A result scripted for Receive is used up but never
    // returned.
    return FakeVci::instance().receive(frames, capacity);
}

} // namespace

FakeVci &FakeVci::instance()
{
    // One shared instance, built on first use.
    static FakeVci fake;
    return fake;
}

// Every entry routes to the same singleton, so all tables handed out share one log and one script.
VciFunctions FakeVci::functions()
{
    VciFunctions f;
    f.openDevice = openDevice;
    f.closeDevice = closeDevice;
    f.initCan = initCan;
    f.readBoardInfo = readBoardInfo;
    f.readErrInfo = readErrInfo;
    f.readCanStatus = readCanStatus;
    f.getReference = getReference;
    f.setReference = setReference;
    f.getReceiveNum = getReceiveNum;
    f.clearBuffer = clearBuffer;
    f.startCan = startCan;
    f.resetCan = resetCan;
    f.transmit = transmit;
    f.receive = receiveFrames;
    return f;
}

void FakeVci::reset()
{
    QMutexLocker lock(&mMutex);
    mCalls.clear();
    mResults.clear();
    mBatches.clear();
    mErrors.clear();
    // With no persistent error, readError reports code 0 once the queue is empty.
    mPersistentError = 0;
    mAnswers.clear();
    mTransmitted.clear();
}

// Results queue per function name behind any still pending, one used per call. script("Transmit",
// {0, 1}) makes the first Transmit fail, the second succeed, and later ones return the default 1.
void FakeVci::script(const QString &function, const QVector<uint32_t> &results)
{
    QMutexLocker lock(&mMutex);
    for (uint32_t r : results)
        mResults[function].enqueue(r);
}

void FakeVci::queueBatch(const QVector<VciFrame> &frames)
{
    QMutexLocker lock(&mMutex);
    mBatches.enqueue(frames);
}

void FakeVci::queueError(uint32_t code, uint32_t detail)
{
    VciErrorInfo error = {};
    error.errorCode = code;
    // The detail goes into three bytes, lowest byte first: 0x030201 gives detail[0] = 0x01,
    // detail[1] = 0x02, detail[2] = 0x03. Any fourth byte is dropped.
    for (int i = 0; i < 3; ++i)
        error.detail[i] = uint8_t(detail >> (8 * i));
    QMutexLocker lock(&mMutex);
    mErrors.enqueue(error);
}

// This code is reported by every ReadErrInfo that finds the error queue empty.
void FakeVci::setPersistentError(uint32_t code)
{
    QMutexLocker lock(&mMutex);
    mPersistentError = code;
}

void FakeVci::clearErrors()
{
    QMutexLocker lock(&mMutex);
    mErrors.clear();
    mPersistentError = 0;
}

// Answers queue per identifier, and each transmitted frame with that identifier releases only the
// next one.
void FakeVci::answer(uint32_t requestId, const QVector<VciFrame> &frames)
{
    QMutexLocker lock(&mMutex);
    mAnswers[requestId].enqueue(frames);
}

void FakeVci::transmittedFrame(const VciFrame &frame)
{
    QMutexLocker lock(&mMutex);
    const QByteArray data(reinterpret_cast<const char *>(frame.payload), frame.length);
    // Logged as the identifier in 8 hex digits, then the payload, e.g. "0000abcd: 01 02".
    mTransmitted << hex(frame.identifier, 8) + QStringLiteral(": ") + QString::fromLatin1(data.toHex(' '));
    const auto answers = mAnswers.find(frame.identifier);
    // The answer waits behind any batches already queued.
    if (answers != mAnswers.end() && !answers->isEmpty())
        mBatches.enqueue(answers->dequeue());
}

QStringList FakeVci::transmitted() const
{
    QMutexLocker lock(&mMutex);
    return mTransmitted;
}

QStringList FakeVci::calls() const
{
    QMutexLocker lock(&mMutex);
    return mCalls;
}

// Receive and ReadErrInfo calls are left out, so the remaining sequence can be compared however
// often those two ran.
QStringList FakeVci::commands() const
{
    QStringList result;
    for (const QString &call : calls()) {
        if (!call.startsWith(QLatin1String("Receive(")) && !call.startsWith(QLatin1String("ReadErrInfo(")))
            result << call;
    }
    return result;
}

int FakeVci::count(const QString &function) const
{
    // Matching on "Name(" rather than the bare name keeps count("Receive") from also counting any
    // function whose name only begins with Receive.
    const QString prefix = function + QLatin1Char('(');
    const QStringList all = calls();
    return static_cast<int>(std::count_if(all.cbegin(), all.cend(),
                                          [&prefix](const QString &c) { return c.startsWith(prefix); }));
}

uint32_t FakeVci::record(const QString &function, const QString &arguments)
{
    QMutexLocker lock(&mMutex);
    mCalls << function + QLatin1Char('(') + arguments + QLatin1Char(')');
    // operator[] creates an empty queue the first time a name is seen, so an unscripted call
    // returns 1.
    QQueue<uint32_t> &results = mResults[function];
    return results.isEmpty() ? 1 : results.dequeue();
}

uint32_t FakeVci::receive(VciFrame *frames, uint32_t capacity)
{
    QMutexLocker lock(&mMutex);
    if (mBatches.isEmpty())
        return 0;
    QVector<VciFrame> &batch = mBatches.head();
    // A batch may be handed out over several calls. With capacity 2 and a batch of 5, this returns
    // 2 and leaves 3 at the head for the next call. Frames from two batches are never mixed in one
    // call.
    const int n = std::min(static_cast<int>(capacity), batch.size());
    std::copy(batch.cbegin(), batch.cbegin() + n, frames);
    batch.remove(0, n);
    if (batch.isEmpty())
        mBatches.dequeue();
    return static_cast<uint32_t>(n);
}

uint32_t FakeVci::readError(VciErrorInfo *error)
{
    QMutexLocker lock(&mMutex);
    if (mErrors.isEmpty()) {
        *error = {};
        error->errorCode = mPersistentError;
    } else {
        *error = mErrors.dequeue();
    }
    return 1;
}

// Builds an extended data frame from the identifier and bytes. Its length is the byte count and
// every byte is copied, so data must fit the payload array.
VciFrame frame(uint32_t id, const QByteArray &data)
{
    VciFrame f = {};
    f.identifier = id;
    f.extended = 1;
    f.length = uint8_t(data.size());
    std::copy(data.cbegin(), data.cend(), f.payload);
    return f;
}
