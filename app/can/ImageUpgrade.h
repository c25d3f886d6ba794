#pragma once

#include "can/CanCommand.h"
#include "can/ImagePackages.h"

#include <QObject>
#include <functional>

// The upgrade of a binary image over CAN, worked off as a type-9 command at
// the head of the target battery's command queue: prepare, the packages one
// by one (each answered with the running CRC-32), then the check of the
// whole image's CRC-32. Packages are sent again after time-outs and
// negative answers, up to six times each.
class ImageUpgrade : public QObject
{
    Q_OBJECT
public:
    enum UpgradeBinState
    {
        US_PREPARE_UPGRADE = 0,
        US_TRANSFER_PACKAGE = 1,
        US_CALC_CRC = 2,
    };
    Q_ENUM(UpgradeBinState)

    // Whether the command stays at the head of its queue or leaves it.
    enum class Outcome
    {
        Keep,
        Remove,
    };

    // Frames with one identifier, handed to the adapter together.
    using Sender = std::function<void(quint32 id, const QList<QByteArray> &frames)>;

    static constexpr int MaxRetries = 5; // counts before the sixth repetition fails

    ImageUpgrade(Sender send, QObject *parent = nullptr);

    // Prepares the job; the caller queues the type-9 command.
    void start(uchar slave, const QByteArray &image, quint32 checkValue);
    uchar slave() const { return mSlave; }
    int state() const { return mState; }
    int packageIndex() const { return mPackage; }
    const ImagePackages &packages() const { return mPackages; }

    // One tick of the send timer with the job's command at the head.
    Outcome step(CanCommand &command);
    // An answer 0x02A5 to 0x04A5 from the target while its command is at the head.
    Outcome onAnswer(CanCommand &command, quint32 id, const QByteArray &data);

    // Test aid: forces a state outside the three.
    void setState(int state) { mState = state; }

signals:
    void newUpgradeData(QString data);
    void newUpgradeState(QString state);
    void upgradeProgress(int value);
    void upgradeFinished(bool success);
    void newUpgradeBinData(QString data, bool received);

private:
    Outcome sendStep(CanCommand &command);
    Outcome waitStep(CanCommand &command);
    Outcome answeredStep(CanCommand &command);
    void sendFrames(CanCommand &command, quint32 id, const QList<QByteArray> &frames);
    void startWaiting(CanCommand &command, int timeoutMs);
    Outcome fail(const QString &reason);
    Outcome timeOut(const CanCommand &command, const QString &reason);
    Outcome onPackageAnswer(CanCommand &command, const QByteArray &data);
    quint32 requestId(quint8 top) const;

    Sender mSend;
    int mState = US_PREPARE_UPGRADE;
    uchar mSlave = 0;
    int mImageSize = 0;
    quint32 mCheckValue = 0;
    ImagePackages mPackages;
    int mPackage = 0;
    int mTimeoutRetries = 0;
    int mErrorRetries = 0;
};
