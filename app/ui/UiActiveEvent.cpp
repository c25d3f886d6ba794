/*
 * Shows a dialog that lists one battery's active protections, alarms and set error flags, rebuilt
 * from the shared SignalValues every TimerInterval. The constructor fills the list once before it
 * starts the timer. Each timeout reads the current value of every level signal and every flag
 * signal for mDevId, then hands those numbers to the static listText, which turns them into the
 * label's text.
 */
#include "ui/UiActiveEvent.h"

#include "can/SignalValues.h"

#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

namespace {
const int Width = 800;
const int Height = 600;
// These are the level values listText compares against: 2 goes to the faults part, 1 goes to the
// alarms part, and any other level is left out.
const uint Protection = 2;
const uint Alarm = 1;
const uint FlagSet = 1;
const QString LineEnd = QStringLiteral("\r\n");
} // namespace

UiActiveEvent::UiActiveEvent(uint devId, const QList<int> &levelSignals, const QList<int> &flagSignals,
                             const QStringList &texts, QWidget *parent)
    : QDialog(parent), mDevId(devId), mLevelSignals(levelSignals), mFlagSignals(flagSignals), mTexts(texts),
      mIdLabel(new QLabel(tr("BAT ID: %1").arg(devId, 2, 10, QLatin1Char('0')), this)),
      mListLabel(new QLabel(this)), mTimer(new QTimer(this))
{
    setWindowTitle(tr("UpperComputer"));
    setFixedSize(Width, Height);
    mIdLabel->setObjectName(QStringLiteral("ActiveEventDevId"));
    mListLabel->setObjectName(QStringLiteral("ActiveEventList"));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(mIdLabel);
    layout->addWidget(mListLabel);
    layout->addStretch();

    // Filling the label here means the dialog opens with content instead of staying blank until
    // the first tick.
    OnTimerTimeout();
    connect(mTimer, &QTimer::timeout, this, &UiActiveEvent::OnTimerTimeout);
    mTimer->start(TimerInterval);
}

QString UiActiveEvent::listText(const QList<uint> &levels, const QList<uint> &flags, const QStringList &texts)
{
    QString faults;
    QString alarms;
    for (int i = 0; i < levels.size() && i < texts.size(); ++i) {
        if (levels.at(i) == Protection)
            faults += texts.at(i) + tr("(L2 Error)") + LineEnd;
        else if (levels.at(i) == Alarm)
            alarms += texts.at(i) + tr("(L1 Error)") + LineEnd;
    }
    // Flag j is named by texts[levels.size() + j], so the level names must come first in texts.
    // With 3 levels and 5 texts, only flags 0 and 1 are listed.
    for (int j = 0; j < flags.size() && levels.size() + j < texts.size(); ++j) {
        if (flags.at(j) == FlagSet)
            faults += texts.at(levels.size() + j) + tr("(Error)") + LineEnd;
    }
    // The blank line between the two parts is always added, even when either part is empty.
    return faults + LineEnd + alarms;
}

QString UiActiveEvent::text() const
{
    return mListLabel->text();
}

void UiActiveEvent::OnTimerTimeout()
{
    const SignalValues *values = SignalValues::instance();
    const auto read = [this, values](const QList<int> &signalNumbers) {
        QList<uint> read;
        for (int index : signalNumbers)
            read << values->value(mDevId, index).toUInt();
        return read;
    };
    mListLabel->setText(listText(read(mLevelSignals), read(mFlagSignals), mTexts));
}
