/*
 * Runs an S-record upgrade as a table of five steps driven by a fixed tick timer. On each tick
 * OnUpgradeTimerTimeOut looks up the row for mState. At the row's send tick it sends the request.
 * Once past the row's time-out count it restarts the count, so the request goes out again. Answers
 * come in through onAnswer, and moveToNextUpgradeState either advances to the next state or ends
 * the job. mState, mTicks and mTimeouts are shared by the tick path and the answer path, and reset
 * sets all three together.
 */
#include "can/RecordUpgrade.h"

#include "logging/Log.h"

#include <QMetaEnum>
#include <QtEndian>

// When a step sends its request, after how many ticks it times out, and
// its warning for a refused answer.
struct RecordUpgrade::Step
{
    UpgradeState state;
    quint32 requestId;
    // The tick, counted from the step's start, on which the request goes out. The finishing step
    // sends on its tenth tick rather than its first.
    int sendTick;
    // The step times out on the first tick past this count. At 2 ms a tick, 999 is about 2 s and
    // 15009 about 30 s after the state began.
    int timeoutTicks;
    const char *refusal;
};

namespace {

// How many times a timed-out request is sent again, so each request goes out at most four times.
constexpr int Repetitions = 3;
constexpr int PieceSize = 8;
constexpr int BootVersionSize = 5;
constexpr char Accepted = 0x55;
// Serves both as the send-data step's request identifier and as the identifier of every line
// frame.
constexpr quint32 DataId = 0x00040000;

} // namespace

RecordUpgrade::RecordUpgrade(Sender send, QObject *parent) : QObject(parent), mSend(std::move(send))
{
    mTimer.setInterval(TickMs);
    connect(&mTimer, &QTimer::timeout, this, &RecordUpgrade::OnUpgradeTimerTimeOut);
}

// Searches the five rows in order. US_IDLE and any state without a row give null, which the tick
// handler takes as the end of the job.
const RecordUpgrade::Step *RecordUpgrade::step(int state)
{
    static const Step steps[] = {
        {CanService::US_REQUEST_BOOT, 0x0001FF00, 1, 999, "failed in requesting upgrade"},
        {CanService::US_INQUIRE_BOOT, 0x00020000, 1, 999, "failed in checking device ready"},
        {CanService::US_ERASER_FLASH, 0x00030000, 1, 4999, "failed in erasering flash"},
        {CanService::US_SEND_DATA, DataId, 1, 999, "failed in sending data"},
        {CanService::US_UPGRADE_FINISH, 0x00050000, 10, 15009, "failed in completing upgrading"},
    };
    for (const Step &s : steps) {
        if (s.state == state)
            return &s;
    }
    return nullptr;
}

QString RecordUpgrade::stateName(int state)
{
    // A value outside the enum has no key and gives an empty name.
    return QString::fromLatin1(QMetaEnum::fromType<CanService::UpgradeState>().valueToKey(state));
}

void RecordUpgrade::start(const QStringList &lines, quint32 checkValue, const QByteArray &bootVersion)
{
    mLines = lines;
    mCheckValue = checkValue;
    mBootVersion = bootVersion;
    mLine = 0;
    reset(CanService::US_REQUEST_BOOT);
    // The first tick counts as tick 1, so the boot request goes out one tick after start.
    mTimer.start();
}

void RecordUpgrade::stop()
{
    reset(CanService::US_IDLE);
    mTimer.stop();
}

void RecordUpgrade::reset(UpgradeState state)
{
    // Changing state through here restarts both counts, so each step gets its own send tick and
    // its own three repetitions.
    mState = state;
    mTicks = 0;
    mTimeouts = 0;
}

void RecordUpgrade::OnUpgradeTimerTimeOut()
{
    // The counter is incremented before it is compared, so the first tick after reset is 1 and
    // matches a send tick of 1.
    const int t = ++mTicks;
    const Step *current = step(mState);
    // After success, failure or a final time-out, mState is US_IDLE; the next tick lands here and
    // stops the timer.
    if (!current) {
        stop();
        return;
    }
    if (t == current->sendTick)
        sendRequest(mState);
    else if (t > current->timeoutTicks)
        timeOut();
}

void RecordUpgrade::sendRequest(UpgradeState state)
{
    switch (state) {
    case CanService::US_INQUIRE_BOOT: {
        QByteArray data(8, '\0');
        // Bytes 0 to 3 stay zero and the check value fills bytes 4 to 7 most significant first:
        // 0x12345678 gives 00 00 00 00 12 34 56 78.
        qToBigEndian(mCheckValue, data.data() + 4);
        sendFrame(step(state)->requestId, data);
        break;
    }
    case CanService::US_SEND_DATA:
        sendNextLine();
        break;
    default:
        sendFrame(step(state)->requestId, QByteArray());
        break;
    }
}

void RecordUpgrade::sendFrame(quint32 id, const QByteArray &data)
{
    mSend(id, data);
    emit newUpgradeData(CanService::sendTrace(id, data));
}

// One line per tick; the tick counter starts over so the next tick sends
// the next line.
void RecordUpgrade::sendNextLine()
{
    if (mLine >= mLines.size()) {
        // Past the last line, the data step ends without waiting for an answer, and the finish
        // request goes out ten ticks later.
        reset(CanService::US_UPGRADE_FINISH);
        emit upgradeProgress(99);
        return;
    }
    const QString &line = mLines.at(mLine);
    // The line is cut into frames of eight characters: a 21-character line goes as frames of 8, 8
    // and 5. An empty line sends no frame but still counts.
    for (int at = 0; at < line.size(); at += PieceSize)
        sendFrame(DataId, line.mid(at, PieceSize).toLatin1());
    // Restarting the count makes the next tick a send tick again, so lines go one per tick and the
    // data step cannot time out while lines remain.
    mTicks = 0;
    const int progress = int(qint64(mLine) * 100 / mLines.size());
    emit upgradeProgress(progress == 100 ? 99 : progress);
    ++mLine;
}

// Three repetitions of the request, then the upgrade fails.
void RecordUpgrade::timeOut()
{
    // The first three time-outs restart the count, so the request is sent again on tick 1; the
    // fourth time-out ends the job.
    if (mTimeouts++ < Repetitions) {
        mTicks = 0;
        return;
    }
    const QString name = stateName(mState);
    emit upgradeFinished(false);
    emit newUpgradeState(tr("time out at state: %1.").arg(name));
    LOG_WARN().noquote() << "CanService::OnUpgradeTimerTimeOut: time out at state: " + name + ".\r\n";
    // The state is set to idle without a reset; the next tick finds no step and stops the timer.
    mState = CanService::US_IDLE;
}

void RecordUpgrade::onAnswer(quint32 id, const QByteArray &data)
{
    // The upper half of the identifier must equal mState's value, so 0x0003xxxx counts only while
    // mState is 3. Answers to other steps, and any answer while idle, are ignored.
    const int answerStep = int(id >> 16);
    if (mState == CanService::US_IDLE || answerStep != int(mState))
        return;
    emit newUpgradeData(CanService::receiveTrace(id, data));
    if (!accepted(data)) {
        LOG_WARN().noquote() << QStringLiteral("CanService::processCanFrame: %1; id: %2; data: %3")
                                    .arg(QLatin1String(step(mState)->refusal))
                                    .arg(id)
                                    .arg(CanService::hexTrace(data));
        moveToNextUpgradeState(false);
        return;
    }
    // Accepted answers to line frames keep the data step going; only running out of lines moves it
    // on.
    if (mState != CanService::US_SEND_DATA)
        moveToNextUpgradeState(true);
}

bool RecordUpgrade::accepted(const QByteArray &data) const
{
    // The boot answer also needs bytes 1 to 5 to equal the first five bytes of the boot version,
    // so a boot version shorter than five bytes never matches.
    if (mState == CanService::US_REQUEST_BOOT) {
        return data.size() >= 7 && data.at(0) == Accepted &&
               data.mid(1, BootVersionSize) == mBootVersion.left(BootVersionSize);
    }
    return data.size() >= 2 && data.at(0) == Accepted;
}

void RecordUpgrade::moveToNextUpgradeState(bool ok)
{
    if (ok && mState == CanService::US_UPGRADE_FINISH) {
        mState = CanService::US_IDLE;
        emit upgradeProgress(100);
        emit upgradeFinished(true);
        return;
    }
    if (ok) {
        // Moves to the next enum value, so the steps follow enum order.
        reset(UpgradeState(mState + 1));
        return;
    }
    const QString name = stateName(mState);
    emit upgradeFinished(false);
    emit newUpgradeState(tr("failed at state: %1.").arg(name));
    LOG_WARN().noquote() << "CanService::moveToNextUpgradeState: failed at state: " + name + ".\r\n";
    reset(CanService::US_IDLE);
}
