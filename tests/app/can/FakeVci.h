#pragma once

#include "can/VciFunctions.h"

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QQueue>
#include <QStringList>
#include <QVector>

// A scripted stand-in for an adapter library: its function table records
// every call as text ("StartCAN(4,0,0)") and answers with scripted results.
// One per process, since the VCI functions carry no context; thread-safe,
// so a device in a worker thread can use it.
class FakeVci
{
public:
    static FakeVci &instance();
    static VciFunctions functions();

    // Every call succeeds and nothing is received until scripted otherwise.
    void reset();
    // The next calls of that function return these results, then 1 again.
    void script(const QString &function, const QVector<uint32_t> &results);
    // Each VCI_Receive call hands out the next batch, up to its capacity.
    void queueBatch(const QVector<VciFrame> &frames);
    // The next VCI_ReadErrInfo reports this code, with the detail bytes of
    // detail (little-endian).
    void queueError(uint32_t code, uint32_t detail = 0);
    // Every VCI_ReadErrInfo without a queued code reports this one; 0 clears.
    void setPersistentError(uint32_t code);
    // No more errors: queued codes are dropped, the persistent one cleared.
    void clearErrors();
    // The next transmission of a frame with that identifier queues these
    // frames as one receive batch, as a peer answering the request would.
    void answer(uint32_t requestId, const QVector<VciFrame> &frames);

    QStringList calls() const;
    // The transmitted frames as "identifier: data bytes" in hexadecimal.
    QStringList transmitted() const;
    // The calls without the receive poll (VCI_Receive, VCI_ReadErrInfo).
    QStringList commands() const;
    int count(const QString &function) const;

    uint32_t record(const QString &function, const QString &arguments);
    uint32_t receive(VciFrame *frames, uint32_t capacity);
    uint32_t readError(VciErrorInfo *error);
    void transmittedFrame(const VciFrame &frame);

private:
    FakeVci() = default;

    mutable QMutex mMutex;
    QStringList mCalls;
    QHash<QString, QQueue<uint32_t>> mResults;
    QQueue<QVector<VciFrame>> mBatches;
    QQueue<VciErrorInfo> mErrors;
    uint32_t mPersistentError = 0;
    QHash<uint32_t, QQueue<QVector<VciFrame>>> mAnswers;
    QStringList mTransmitted;
};

// An extended frame of these bytes (at most 8), as the batteries send.
VciFrame frame(uint32_t id, const QByteArray &data);
