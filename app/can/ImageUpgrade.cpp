/*
 * Runs the image upgrade of one slave as a state machine driven through a single queued
 * CanCommand. The queue calls step(), which, by the command's status, sends the current state's
 * frames, checks its timeout or advances after an answer. Meanwhile onAnswer() reads incoming
 * frames and marks the command Answered or NotSent again. The states go from preparing, through
 * one package after another, to the final CRC check, and start() resets them before the first
 * step. Frames leave through the Sender given at construction, and each Outcome tells the caller
 * whether to keep or drop the command.
 */
#include "can/ImageUpgrade.h"

#include "can/CanService.h"
#include "logging/Log.h"

#include <QtEndian>

namespace {

constexpr quint8 PrepareTop = 0x02;
constexpr quint8 PackageTop = 0x03;
constexpr quint8 CheckTop = 0x04;
constexpr quint8 Accepted = 0xAA;
constexpr int PrepareTimeoutMs = 15000;
constexpr int PackageTimeoutMs = 3000;
constexpr int CheckTimeoutMs = 2000;

QString hexByte(const QByteArray &data)
{
    return QStringLiteral("%1").arg(quint8(data.at(0)), 2, 16, QLatin1Char('0'));
}

} // namespace

ImageUpgrade::ImageUpgrade(Sender send, QObject *parent) : QObject(parent), mSend(std::move(send)) {}

void ImageUpgrade::start(uchar slave, const QByteArray &image, quint32 checkValue)
{
    mPackages = ImagePackages(image);
    mSlave = slave;
    mImageSize = image.size();
    mCheckValue = checkValue;
    mState = US_PREPARE_UPGRADE;
    mPackage = 0;
    mTimeoutRetries = 0;
    mErrorRetries = 0;
}

quint32 ImageUpgrade::requestId(quint8 top) const
{
    // Example: top 0x03 and slave 2 give 0x03A50280.
    return quint32(top) << 24 | 0xA5u << 16 | quint32(mSlave) << 8 | 0x80u;
}

ImageUpgrade::Outcome ImageUpgrade::step(CanCommand &command)
{
    if (mState < US_PREPARE_UPGRADE || mState > US_CALC_CRC) {
        LOG_WARN() << "unknow upgrade state:" << mState;
        return fail(tr("Abort upgrading"));
    }
    switch (command.status) {
    case CanCommand::NotSent:
        return sendStep(command);
    case CanCommand::Waiting:
        return waitStep(command);
    case CanCommand::Answered:
        return answeredStep(command);
    default:
        return Outcome::Keep;
    }
}

ImageUpgrade::Outcome ImageUpgrade::sendStep(CanCommand &command)
{
    switch (mState) {
    case US_PREPARE_UPGRADE:
        sendFrames(command, requestId(PrepareTop), {QByteArray::fromHex("aa55ffffffffffff")});
        emit newUpgradeState(tr("Preparing upgrade"));
        emit upgradeProgress(5);
        startWaiting(command, PrepareTimeoutMs);
        break;
    case US_TRANSFER_PACKAGE:
        // After the last package the state turns to the CRC check without sending anything; the
        // status stays NotSent, so the next step sends the check frame.
        if (mPackage >= mPackages.count()) {
            mState = US_CALC_CRC;
            command.status = CanCommand::NotSent;
            break;
        }
        sendFrames(command, requestId(PackageTop), mPackages.frames(mPackage).toList());
        // Progress runs from 5 towards 95: package 10 of 40 gives 5 + 900 / 40 = 27.
        emit upgradeProgress(5 + mPackage * 90 / mPackages.count());
        startWaiting(command, PackageTimeoutMs);
        break;
    default: {
        QByteArray data(8, char(0xFF));
        // The check value fills the first four bytes big-endian; the rest stay 0xFF.
        qToBigEndian(mCheckValue, data.data());
        sendFrames(command, requestId(CheckTop), {data});
        emit upgradeProgress(95);
        emit newUpgradeState(tr("Checking crc of upgrade package"));
        startWaiting(command, CheckTimeoutMs);
        break;
    }
    }
    return Outcome::Keep;
}

ImageUpgrade::Outcome ImageUpgrade::waitStep(CanCommand &command)
{
    // Still within the allowed time, the command keeps waiting.
    if (command.sentAt.elapsed() <= command.timeoutMs)
        return Outcome::Keep;
    switch (mState) {
    case US_PREPARE_UPGRADE:
        return timeOut(command, tr("Time out at Preparing upgrade"));
    case US_TRANSFER_PACKAGE:
        // Only package transfers are resent after a timeout, MaxRetries + 1 times in all before
        // the upgrade fails; preparing and checking fail at the first timeout.
        if (mTimeoutRetries <= MaxRetries) {
            ++mTimeoutRetries;
            command.status = CanCommand::NotSent;
            return Outcome::Keep;
        }
        return timeOut(command, tr("Time out at transfering package"));
    default:
        return timeOut(command, tr("Time out at checking crc"));
    }
}

ImageUpgrade::Outcome ImageUpgrade::answeredStep(CanCommand &command)
{
    switch (mState) {
    case US_PREPARE_UPGRADE:
        emit newUpgradeState(tr("Transfering package"));
        mState = US_TRANSFER_PACKAGE;
        command.status = CanCommand::NotSent;
        mTimeoutRetries = 0;
        return Outcome::Keep;
    case US_TRANSFER_PACKAGE:
        // Moves on to the next package; once it passes the last one, sendStep switches to the CRC
        // check.
        ++mPackage;
        command.status = CanCommand::NotSent;
        mTimeoutRetries = 0;
        return Outcome::Keep;
    default:
        emit upgradeProgress(100);
        emit newUpgradeState(tr("Upgrade success"));
        // Only an accepted CRC check ends the upgrade with success and removes the command.
        emit upgradeFinished(true);
        return Outcome::Remove;
    }
}

void ImageUpgrade::sendFrames(CanCommand &command, quint32 id, const QList<QByteArray> &frames)
{
    mSend(id, frames);
    command.identifier = id;
    // Only the last frame and the id are kept, for the timeout log.
    command.data = frames.last();
    for (const QByteArray &data : frames)
        emit newUpgradeBinData(CanService::sendTrace(id, data), false);
}

void ImageUpgrade::startWaiting(CanCommand &command, int timeoutMs)
{
    command.timeoutMs = timeoutMs;
    command.status = CanCommand::Waiting;
    command.sentAt.start();
}

ImageUpgrade::Outcome ImageUpgrade::timeOut(const CanCommand &command, const QString &reason)
{
    LOG_WARN().noquote() << QStringLiteral("wait for command respond timeout: 0x%1: %2.")
                                .arg(command.identifier, 8, 16, QLatin1Char('0'))
                                .arg(CanService::hexTrace(command.data));
    return fail(reason);
}

ImageUpgrade::Outcome ImageUpgrade::fail(const QString &reason)
{
    emit newUpgradeState(reason);
    emit upgradeFinished(false);
    return Outcome::Remove;
}

ImageUpgrade::Outcome ImageUpgrade::onAnswer(CanCommand &command, quint32 id, const QByteArray &data)
{
    // The range handed over holds broadcast frames too: only the answer of
    // the current step counts.
    const int top = (id >> 16 & 0xFF) == 0xA5 ? int(id >> 24) : -1;
    const bool matches =
        (mState == US_PREPARE_UPGRADE && top == PrepareTop) ||
        (mState == US_TRANSFER_PACKAGE && top == PackageTop && mPackage < mPackages.count()) ||
        (mState == US_CALC_CRC && top == CheckTop);
    if (!matches || data.isEmpty())
        return Outcome::Keep;
    emit newUpgradeData(CanService::receiveTrace(id, data));
    const bool accepted = quint8(data.at(0)) == Accepted;
    switch (mState) {
    case US_PREPARE_UPGRADE:
        // Any prepare answer clears the error count, so package retries start from zero.
        mErrorRetries = 0;
        if (accepted) {
            command.status = CanCommand::Answered;
            return Outcome::Keep;
        }
        return fail(tr("Error in preparing upgrade: 0x%1").arg(hexByte(data)));
    case US_TRANSFER_PACKAGE:
        return onPackageAnswer(command, data);
    default:
        if (accepted) {
            command.status = CanCommand::Answered;
            return Outcome::Keep;
        }
        return fail(tr("Error in checking crc: 0x%1").arg(hexByte(data)));
    }
}

// A negative answer sends the package again, up to six times; a running CRC
// that differs is reported, but the transfer goes on.
ImageUpgrade::Outcome ImageUpgrade::onPackageAnswer(CanCommand &command, const QByteArray &data)
{
    if (quint8(data.at(0)) != Accepted) {
        // The check comes before the increment, so a package is resent MaxRetries + 1 times before
        // a further refusal fails.
        if (mErrorRetries > MaxRetries)
            return fail(tr("Error in transfering package: 0x%1").arg(hexByte(data)));
        ++mErrorRetries;
        command.status = CanCommand::NotSent;
        return Outcome::Keep;
    }
    command.status = CanCommand::Answered;
    mErrorRetries = 0;
    QByteArray crcBytes = data.mid(1, 4);
    // A short answer is padded with zero bytes on the right: three bytes give data bytes 1 and 2
    // followed by two zeros.
    crcBytes.append(4 - crcBytes.size(), '\0');
    const quint32 received = qFromBigEndian<quint32>(crcBytes.constData());
    // Compared with the register after the same package, because answeredStep advances mPackage
    // only later.
    const quint32 calculated = mPackages.runningCrc(mPackage);
    if (received != calculated) {
        emit newUpgradeState(tr("total crc not match: recv: %1; calc: %2; packageId: %3.")
                                 .arg(received, 0, 16)
                                 .arg(calculated, 0, 16)
                                 .arg(mPackage));
    }
    return Outcome::Keep;
}
