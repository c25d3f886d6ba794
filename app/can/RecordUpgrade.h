#pragma once

#include "can/CanService.h"

#include <QByteArray>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <functional>

// The upgrade of an S-record file over CAN: five steps, each a request and
// an answer, on a 2 ms timer. Time-outs count ticks; each request is sent
// again up to three times. The file's lines stream as ASCII, one line per
// tick, cut into frames of 8 characters, without waiting for their answers.
class RecordUpgrade : public QObject
{
    Q_OBJECT
public:
    using UpgradeState = CanService::UpgradeState;
    using Sender = std::function<void(quint32 id, const QByteArray &data)>;

    static constexpr int TickMs = 2;

    RecordUpgrade(Sender send, QObject *parent = nullptr);

    void start(const QStringList &lines, quint32 checkValue, const QByteArray &bootVersion);
    void stop();
    UpgradeState state() const { return mState; }
    // An answer whose identifier's upper half is 0x0001 to 0x0005.
    void onAnswer(quint32 id, const QByteArray &data);

    static QString stateName(int state);

signals:
    void newUpgradeData(QString data);
    void newUpgradeState(QString state);
    void upgradeProgress(int value);
    void upgradeFinished(bool success);

public slots:
    void OnUpgradeTimerTimeOut();
    void moveToNextUpgradeState(bool ok);

private:
    struct Step;
    static const Step *step(int state);

    void sendRequest(UpgradeState state);
    void sendFrame(quint32 id, const QByteArray &data);
    void sendNextLine();
    void timeOut();
    bool accepted(const QByteArray &data) const;
    void reset(UpgradeState state);

    Sender mSend;
    QTimer mTimer;
    UpgradeState mState = CanService::US_IDLE;
    int mTicks = 0;
    int mTimeouts = 0;
    QStringList mLines;
    int mLine = 0;
    quint32 mCheckValue = 0;
    QByteArray mBootVersion;
};
