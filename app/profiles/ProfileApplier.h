#pragma once

#include "profiles/ParameterProfile.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QVector>

#include <functional>

class CanService;

// Sets a parameter profile on chosen batteries and proves it: every item is
// read, an item that differs from the profile is written and read back. A
// battery stops at its first item that fails all attempts; the other
// batteries go on. It also reads batteries without writing, for comparing
// them.
//
// The chosen batteries go through the items together: each request goes to
// all of them at once and one wait takes their answers, so a battery sees
// the same requests in the same order as if it were alone. Requests go
// only to the batteries passed in, through the CAN service, whose waits
// keep the event loop running: stop() may come from a click during a wait,
// and then no further request is sent.
class ProfileApplier : public QObject
{
    Q_OBJECT
public:
    static constexpr int Attempts = 3;

    enum Outcome
    {
        Verified, // every item now holds the profile's value
        Failed,   // stopped at failedItem for reason
        Stopped,  // the user stopped before the battery was done
    };

    struct BatteryReport
    {
        uchar battery = 0;
        Outcome outcome = Stopped;
        int differing = 0; // items found different from the profile
        int written = 0;   // items written and read back equal
        QString failedItem;
        QString reason;
    };

    // One battery's values by parameter index, as far as it answered.
    struct BatteryReading
    {
        uchar battery = 0;
        QHash<quint32, qint32> values;
        bool complete = false;
        QString failedItem; // first item without an answer, if any
        QString reason;
    };

    explicit ProfileApplier(CanService *service, QObject *parent = nullptr);

    // One report or reading per battery, each battery once in the order
    // given; empty when another run is under way.
    QList<BatteryReport> apply(const ParameterProfile &profile, const QList<uchar> &batteries);
    QList<BatteryReading> read(const QList<ThresholdSettingItem> &items, const QList<uchar> &batteries);

    bool isRunning() const { return mRunning; }
    // The running apply or read sends nothing more; the request under way
    // still gets its answer.
    void stop();

    // "Battery 03: verified, 10 of 10 items differed, written and read
    // back." and its kin;
    // translated unless for the log.
    static QString reportLine(const BatteryReport &report, bool translated = true);
    // A summary the user can save: one line per battery and the totals.
    static QString summary(const QList<BatteryReport> &reports);

signals:
    // done of total requests' worth of items; total counts every item of
    // every battery.
    void progress(int done, int total);
    void batteryFinished(const ProfileApplier::BatteryReport &report);

private:
    class RunGuard;
    static constexpr int StoppedResult = 1; // beside the service's results
    using BatchRequest = std::function<QVector<int>(const QVector<uchar> &)>;

    // The request for each battery, again for those it failed, up to
    // Attempts times; the result of each battery's last attempt, or
    // StoppedResult when STOP came first.
    QVector<int> attempted(const QVector<uchar> &batteries, const BatchRequest &request);
    QVector<int> readValues(const QVector<uchar> &batteries, quint32 index, QVector<int> &values);
    static QString reason(int result, const char *what);
    QString describe(quint32 index) const;

    CanService *mService;
    bool mRunning = false;
    bool mStopRequested = false;
};

Q_DECLARE_METATYPE(ProfileApplier::BatteryReport)
