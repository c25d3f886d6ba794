#pragma once

#include "CandumpLog.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

class QCanBusDevice;

// Plays a candump log onto a CAN bus with the log's own pacing, faster or
// slower by a factor, once or over and over.
class TraceReplay : public QObject
{
    Q_OBJECT

public:
    TraceReplay(QVector<CandumpLog::Entry> entries, double speed, bool loop, QObject *parent = nullptr);

    // plugin and interface as for the battery simulator.
    bool open(const QString &plugin, const QString &interface, QString *error);
    void start();
    qint64 framesSent() const { return mSent; }

signals:
    // The last frame of a single pass is on the bus.
    void finished();

private slots:
    void onTimer();

private:
    // When the entry is due, in ms from the start of the pass.
    qint64 dueMs(int index) const;
    void schedule();

    QVector<CandumpLog::Entry> mEntries;
    double mSpeed;
    bool mLoop;
    QCanBusDevice *mDevice = nullptr;
    QTimer mTimer;
    QElapsedTimer mPass;
    int mNext = 0;
    // Between two passes, so that a log of one instant cannot spin.
    qint64 mPauseMs = 0;
    qint64 mSent = 0;
};
