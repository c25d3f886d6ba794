/*
 * Top bar refreshed once every TimerInterval. Each tick updates the date and time and recounts the
 * chosen battery's protections and alarms from the SignalValues store. The same tick announces a
 * changed battery id and brings the serial-port list in line with the system. Battery ids are
 * added to their list as SignalValues reports new devices; they are kept sorted and zero-padded,
 * and their numeric value is what currentBatteryId returns. The protection and alarm buttons open
 * a modal dialog of the chosen battery's active faults.
 */
#include "ui/UiMainTop.h"

#include "can/SignalValues.h"
#include "ui/UiActiveEvent.h"

#include <QComboBox>
#include <QDateTime>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSerialPortInfo>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {
const int LabelPoints = 10;
const int ComboPoints = 16;
const int ComboHeight = 40;
const int ComPortsWidth = 125;
const int BatteriesMinimumWidth = 90;
// Values counted: a level signal at 2 is a protection and at 1 an alarm; a flag signal at 1 is a
// protection.
const uint Protection = 2;
const uint Alarm = 1;
const uint FlagSet = 1;

QLabel *makeLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setFont(QFont(QStringLiteral("Microsoft YaHei"), LabelPoints));
    return label;
}

QComboBox *makeCombo(QWidget *parent)
{
    auto *combo = new QComboBox(parent);
    combo->setFont(QFont(QStringLiteral("Microsoft YaHei"), ComboPoints));
    combo->setFixedHeight(ComboHeight);
    return combo;
}

// How many signals of a battery are at the given value.
int countAt(uint devId, const QList<int> &signalNumbers, uint level)
{
    // Each signal value is converted with toUInt before an exact comparison; a value that does not
    // convert gives 0 and matches no level.
    const SignalValues *values = SignalValues::instance();
    return int(std::count_if(signalNumbers.begin(), signalNumbers.end(),
                             [&](int index) { return values->value(devId, index).toUInt() == level; }));
}
} // namespace

UiMainTop::UiMainTop(QWidget *parent)
    : QWidget(parent), mHome(new QPushButton(this)), mLock(new QPushButton(this)), mComPorts(makeCombo(this)),
      mBatteries(makeCombo(this)), mProtect(new QPushButton(QStringLiteral("12"), this)),
      mAlarm(new QPushButton(QStringLiteral("0"), this)), mDate(makeLabel(QString(), this)),
      mTime(makeLabel(QString(), this)), mTimer(new QTimer(this))
{
    mHome->setObjectName(QStringLiteral("TopWidgetHomeButton"));
    mLock->setObjectName(QStringLiteral("TopWidgetLoginButton"));
    mProtect->setObjectName(QStringLiteral("MainTopProtect"));
    mAlarm->setObjectName(QStringLiteral("MainTopAlarm"));
    mComPorts->setObjectName(QStringLiteral("MainTopComPorts"));
    mComPorts->setFixedWidth(ComPortsWidth);
    // A port the system does not list (a pseudo-terminal, an adapter that
    // shows up late) can be typed as its path.
    mComPorts->setEditable(true);
    // NoInsert keeps typed paths out of the item list, so the comparison in refreshSerialPorts
    // with the system's ports is not upset by them.
    mComPorts->setInsertPolicy(QComboBox::NoInsert);
    mBatteries->setObjectName(QStringLiteral("MainTopBatteryId"));
    mBatteries->setMinimumWidth(BatteriesMinimumWidth);

    auto *layout = new QHBoxLayout(this);
    layout->addWidget(mHome);
    layout->addSpacing(50);
    layout->addWidget(mLock);
    layout->addSpacing(50);
    layout->addWidget(makeLabel(tr("COM\nPorts"), this));
    layout->addWidget(mComPorts);
    layout->addSpacing(50);
    layout->addWidget(makeLabel(tr("BAT\nID"), this));
    layout->addWidget(mBatteries);
    layout->addStretch();
    layout->addWidget(buildCounters());
    layout->addSpacing(20);
    layout->addWidget(buildClock());

    connect(mHome, &QPushButton::clicked, this, &UiMainTop::homeClicked);
    connect(mLock, &QPushButton::clicked, this, &UiMainTop::loginClicked);
    connect(mComPorts, &QComboBox::currentTextChanged, this, &UiMainTop::comPortChanged);
    connect(mProtect, &QPushButton::clicked, this, &UiMainTop::OnShowActiveAlarm);
    connect(mAlarm, &QPushButton::clicked, this, &UiMainTop::OnShowActiveAlarm);
    connect(SignalValues::instance(), &SignalValues::newDeviceId, this, &UiMainTop::OnNewDeviceId);
    connect(mTimer, &QTimer::timeout, this, &UiMainTop::OnTimerTimeout);
    // The first tick comes one interval after construction; buildClock has already filled the
    // clock, so it is not blank in the meantime.
    mTimer->start(TimerInterval);
}

QWidget *UiMainTop::buildCounters()
{
    auto *counters = new QWidget(this);
    auto *grid = new QGridLayout(counters);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(makeLabel(tr("PROTECTION"), counters), 0, 0);
    grid->addWidget(mProtect, 0, 1);
    grid->addWidget(makeLabel(tr("ALARM"), counters), 1, 0);
    grid->addWidget(mAlarm, 1, 1);
    return counters;
}

QWidget *UiMainTop::buildClock()
{
    const QDateTime now = QDateTime::currentDateTime();
    mDate->setText(now.toString(QStringLiteral("yyyy-MM-dd")));
    mTime->setText(now.toString(QStringLiteral("hh:mm:ss")));
    auto *clock = new QWidget(this);
    auto *column = new QVBoxLayout(clock);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(mDate);
    column->addWidget(mTime);
    return clock;
}

const QList<int> &UiMainTop::levelSignals()
{
    // Their order matches the first twelve entries of alarmTexts, and the flag signals match the
    // remaining nine, 21 in all.
    static const QList<int> Signals = {16, 17, 22, 23, 13, 9, 10, 11, 12, 14, 7, 8};
    return Signals;
}

const QList<int> &UiMainTop::flagSignals()
{
    static const QList<int> Signals = {27, 28, 34, 35, 36, 37, 42, 43, 38};
    return Signals;
}

QStringList UiMainTop::alarmTexts()
{
    static const char *const Texts[] = {
        QT_TR_NOOP("Cell Over Voltage"),
        QT_TR_NOOP("Cell Under Voltage"),
        QT_TR_NOOP("System Over Voltage"),
        QT_TR_NOOP("System Under Voltage"),
        QT_TR_NOOP("Voltage Differential"),
        QT_TR_NOOP("Charge Hight Temp"),
        QT_TR_NOOP("Discharge Hight Temp"),
        QT_TR_NOOP("Charge Low Temp"),
        QT_TR_NOOP("Discharge Low Temp"),
        QT_TR_NOOP("Temp Differential"),
        QT_TR_NOOP("Charge Over Current"),
        QT_TR_NOOP("Discharge Over Current"),
        QT_TR_NOOP("AFE-OV"),
        QT_TR_NOOP("AFE-UV"),
        QT_TR_NOOP("Address Duplicate"),
        QT_TR_NOOP("Internal CAN Communication Error"),
        QT_TR_NOOP("External CAN Communication Error"),
        QT_TR_NOOP("RS485 Communication Error"),
        QT_TR_NOOP("Cell Voltage Wire Break"),
        QT_TR_NOOP("Temp Wire Break"),
        QT_TR_NOOP("AFE Communication Error"),
    };
    // tr() runs on every call, so the texts follow the language loaded when the dialog is opened.
    QStringList texts;
    for (const char *text : Texts)
        texts << tr(text);
    return texts;
}

int UiMainTop::protectionCount(uint devId)
{
    // For example, three level signals at 2 plus one flag at 1 give 4.
    return countAt(devId, levelSignals(), Protection) + countAt(devId, flagSignals(), FlagSet);
}

int UiMainTop::alarmCount(uint devId)
{
    return countAt(devId, levelSignals(), Alarm);
}

uint UiMainTop::currentBatteryId() const
{
    // Zero-padded text such as "07" converts to 7; an empty list or no selection gives 0.
    return mBatteries->currentText().toUInt();
}

void UiMainTop::OnTimerTimeout()
{
    const QDateTime now = QDateTime::currentDateTime();
    mDate->setText(now.toString(QStringLiteral("yyyy-MM-dd")));
    mTime->setText(now.toString(QStringLiteral("hh:mm:ss")));
    updateProtect();
    updateAlarm();
    // mAnnouncedId starts at -1, so the first tick always emits, even for id 0.
    const int current = int(currentBatteryId());
    // This also announces selections that changed while OnNewDeviceId had Slot_batteryIdChanged
    // disconnected, within one tick.
    if (current != mAnnouncedId) {
        mAnnouncedId = current;
        emit Sig_SetCurrentBmsId(uint(current));
    }
    refreshSerialPorts();
}

void UiMainTop::updateProtect()
{
    mProtect->setText(QString::number(protectionCount(currentBatteryId())));
}

void UiMainTop::updateAlarm()
{
    mAlarm->setText(QString::number(alarmCount(currentBatteryId())));
}

// The list follows the system's ports; the port chosen or typed stays.
void UiMainTop::refreshSerialPorts()
{
    QStringList names;
    for (const QSerialPortInfo &port : QSerialPortInfo::availablePorts())
        names << port.portName();
    QStringList listed;
    for (int i = 0; i < mComPorts->count(); ++i)
        listed << mComPorts->itemText(i);
    // When the lists are equal in content and order, the box is left untouched, so a typed path is
    // not overwritten every second.
    if (names == listed)
        return;
    const QString current = mComPorts->currentText();
    {
        // The blocker keeps currentTextChanged quiet during clear and addItems; otherwise
        // comPortChanged would fire with passing values, such as the empty text right after clear.
        const QSignalBlocker blocker(mComPorts);
        mComPorts->clear();
        mComPorts->addItems(names);
        // Without a port yet the first one listed is taken; a port that went
        // away stays named rather than another one taking its place.
        if (current.isEmpty() && !names.isEmpty()) {
            mComPorts->setCurrentIndex(0);
        } else {
            // indexOf gives -1 for a port no longer listed; index -1 leaves no item selected, and
            // setEditText puts the old name back into the field.
            mComPorts->setCurrentIndex(int(names.indexOf(current)));
            mComPorts->setEditText(current);
        }
    }
    // At most one signal per refresh is emitted, after the blocker is gone, and only if the
    // visible text changed, for example from empty to the first port.
    if (mComPorts->currentText() != current)
        emit comPortChanged(mComPorts->currentText());
}

void UiMainTop::OnNewDeviceId(uchar devId)
{
    // Ids come back from the item texts; an id already listed returns at once. For example, items
    // "03" and "12" plus a new 5 become "03", "05", "12".
    QList<uint> ids;
    for (int i = 0; i < mBatteries->count(); ++i)
        ids << mBatteries->itemText(i).toUInt();
    if (ids.contains(devId))
        return;
    ids << devId;
    std::sort(ids.begin(), ids.end());

    const QString current = mBatteries->currentText();
    // Disconnected so the index changes of the rebuild emit no Sig_SetCurrentBmsId; OnTimerTimeout
    // announces any resulting change on its next tick.
    disconnect(mBatteries, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
               &UiMainTop::Slot_batteryIdChanged);
    mBatteries->clear();
    for (uint id : ids)
        mBatteries->addItem(QStringLiteral("%1").arg(id, 2, 10, QLatin1Char('0')));
    // The previous choice is reselected by its text; for the first id ever heard, the item added
    // first is already current.
    if (!current.isEmpty())
        mBatteries->setCurrentText(current);
    connect(mBatteries, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &UiMainTop::Slot_batteryIdChanged);
}

void UiMainTop::Slot_batteryIdChanged(int iIdx)
{
    Q_UNUSED(iIdx)
    emit Sig_SetCurrentBmsId(currentBatteryId());
}

void UiMainTop::OnShowActiveAlarm()
{
    // The dialog lives on the stack; exec() blocks this slot until the dialog is closed.
    UiActiveEvent dialog(currentBatteryId(), levelSignals(), flagSignals(), alarmTexts());
    dialog.exec();
}
