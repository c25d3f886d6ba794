/*
 * Builds the detail page for one battery and refreshes it every TimerInterval from the shared
 * SignalValues. Ticks do nothing until Slot_ShowMonitorData sets a device id, because mDevId
 * starts at -1. Each tick reads the status word, the six value cards, the cell and temperature
 * extremes, every module's readings and the relay states through value(), which always asks
 * SignalValues about mDevId. The constructor creates all cards, modules and relays before the
 * column builders run, because the builders index into those lists.
 */
#include "ui/UiBaseInfo.h"

#include "can/SignalValues.h"
#include "platform/AppPaths.h"
#include "ui/LiveFormat.h"
#include "ui/UiBmuInfo.h"
#include "ui/UiKeyValue.h"
#include "ui/UiLine.h"
#include "ui/UiRelayStatus.h"
#include "ui/UiValuePair.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

#include <iterator>

namespace {
// Signal numbers of the broadcast catalogue read by this page.
enum Signal
{
    // Each enumerator is a signal index passed to value(). refreshModules adds per-module offsets
    // to FirstTemperature and FirstCellVoltage.
    PackVoltage = 0,
    PackCurrent = 1,
    StateOfCharge = 2,
    StateOfHealth = 3,
    Status = 5,
    MaxTemp = 64,
    MaxTempSensor = 65,
    MinTemp = 66,
    MinTempSensor = 67,
    MaxCellVolt = 69,
    MaxCell = 70,
    MinCellVolt = 71,
    MinCell = 72,
    EnergyCounter = 93,
    FirstTemperature = 106,
    FirstCellVoltage = 114,
};

// Relays 0..3 (PRE-CHG, DISCHARGE, CHARGE, MAIN-2nd) and their signals.
const int RelaySignals[UiRelayStatus::RelayCount] = {60, 59, 58, 61};

// Indexed by ValueLabel, so its order must match the enum from Soc to Health; the same holds for
// ValueCaptions.
const char *const ValueIcons[] = {":/resource/Icon/SOC.png",     ":/resource/Icon/VOLTAGE.png",
                                  ":/resource/Icon/CURRENT.png", ":/resource/Icon/POWER.png",
                                  ":/resource/Icon/Energym.png", ":/resource/Icon/HEALTH.png"};

// Captions of the value cards, drawn by the page so that they translate.
const char *const ValueCaptions[] = {
    QT_TRANSLATE_NOOP("UiBaseInfo", "SOC"),     QT_TRANSLATE_NOOP("UiBaseInfo", "Voltage"),
    QT_TRANSLATE_NOOP("UiBaseInfo", "Current"), QT_TRANSLATE_NOOP("UiBaseInfo", "Power"),
    QT_TRANSLATE_NOOP("UiBaseInfo", "Energy"),  QT_TRANSLATE_NOOP("UiBaseInfo", "Health")};

const int ValueLabelWidth = 218;
const int ValueLabelHeight = 84;
// Where the card leaves room for its caption: right of the small picture in
// the lower band.
const QRect CaptionArea(50, 50, 160, 24);

} // namespace

UiBaseInfo::UiBaseInfo(QWidget *parent)
    : QWidget(parent), mStatus(new UiKeyValue(tr("STATUS"), tr("Static"), this)),
      mMaxCellVolt(new UiValuePair(tr("Max Cell Volt"), QString(), QString(), this)),
      mMinCellVolt(new UiValuePair(tr("Min Cell Volt"), QString(), QString(), this)),
      mMaxTemp(new UiValuePair(tr("Max Temp"), QString(), QString(), this)),
      mMinTemp(new UiValuePair(tr("Min Temp"), QString(), QString(), this)), mTimer(new QTimer(this))
{
    mStatus->setObjectName(QStringLiteral("BaseInfoStatus"));
    // ValueLabel(which) builds the cards in enum order, so mValueLabels[Soc] through
    // mValueLabels[Health] land at the matching positions.
    for (int which = 0; which < ValueLabelCount; ++which)
        mValueLabels << makeValueLabel(ValueLabel(which));
    // Modules are numbered from 1 for UiBmuInfo, which uses the number to name its cells and
    // sensors; mModules[0] holds module 1.
    for (int m = 1; m <= ModuleCount; ++m)
        mModules << new UiBmuInfo(m, this);
    for (int index = 0; index < UiRelayStatus::RelayCount; ++index)
        mRelays << new UiRelayStatus(index, this);

    auto *layout = new QHBoxLayout(this);
    layout->addStretch(1);
    layout->addLayout(buildLeftColumn());
    layout->addStretch(1);
    layout->addLayout(buildRightColumn());
    layout->addStretch(1);

    // There is no immediate refresh: the first tick comes one interval later, and it does nothing
    // until a device id is set.
    connect(mTimer, &QTimer::timeout, this, &UiBaseInfo::OnTimerTimeout);
    mTimer->start(TimerInterval);
}

QString UiBaseInfo::statusWord(int status, const QString &current)
{
    // QT_TR_NOOP only marks the words for translation; the tr call on return translates them.
    static const char *const Words[] = {QT_TR_NOOP("Static"), QT_TR_NOOP("Charging"),
                                        QT_TR_NOOP("Discharging"), QT_TR_NOOP("Offline")};
    // A status outside the table keeps the text already shown instead of blanking it. For example,
    // status 7 returns current unchanged.
    if (status < 0 || status >= int(std::size(Words)))
        return current;
    return tr(Words[status]);
}

void UiBaseInfo::Slot_ShowMonitorData(uint devId)
{
    // Only stores the id; the page shows the new battery's values on the next timer tick.
    mDevId = int(devId);
}

QString UiBaseInfo::valueLabelSheet(ValueLabel which)
{
    // The icon path is spliced into a rule for the fixed object name, so every card has the same
    // style and differs only in its background picture.
    return QStringLiteral(
               "QLabel#BaseInfoMainIconLabel{border: 0px solid black;font: bold normal 20px "
               "\"Microsoft YaHei\";qproperty-alignment: 'AlignRight | AlignHCenter';color: #3CC472;"
               "background-image: url(%1);padding: 5 60 50 10;}")
        .arg(QLatin1String(ValueIcons[which]));
}

QLabel *UiBaseInfo::makeValueLabel(ValueLabel which)
{
    auto *label = new QLabel(QStringLiteral("--"), this);
    label->setObjectName(QStringLiteral("BaseInfoMainIconLabel"));
    label->setFixedSize(ValueLabelWidth, ValueLabelHeight);
    label->setStyleSheet(valueLabelSheet(which));
    // The caption is a child of the card placed at CaptionArea, so it moves with the card and is
    // translated from the ValueCaptions marks.
    auto *caption = new QLabel(tr(ValueCaptions[which]), label);
    caption->setObjectName(QStringLiteral("BaseInfoMainIconCaption"));
    caption->setGeometry(CaptionArea);
    return label;
}

QVBoxLayout *UiBaseInfo::buildLeftColumn()
{
    auto *pack = new QLabel(this);
    // If the image is missing, the label stays empty rather than being given a null pixmap.
    const QPixmap picture(AppPaths().imageFile(QStringLiteral("batterypack.png")));
    if (!picture.isNull())
        pack->setPixmap(picture);

    auto *column = new QVBoxLayout;
    column->addSpacing(50);
    column->addWidget(pack, 0, Qt::AlignHCenter);
    column->addSpacing(20);
    column->addWidget(mStatus, 0, Qt::AlignHCenter);
    column->addStretch();
    return column;
}

QVBoxLayout *UiBaseInfo::buildRightColumn()
{
    // Wraps each widget list in a horizontal layout of its own, which the column then takes over.
    auto row = [this](std::initializer_list<QWidget *> widgets) {
        auto *layout = new QHBoxLayout;
        for (QWidget *widget : widgets)
            layout->addWidget(widget);
        return layout;
    };
    auto *column = new QVBoxLayout;
    column->addLayout(row({mValueLabels[Soc], mValueLabels[Voltage], mValueLabels[Current]}));
    column->addSpacing(20);
    column->addLayout(row({mValueLabels[Power], mValueLabels[Energy], mValueLabels[Health]}));
    column->addSpacing(10);
    column->addWidget(UiLine::horizontal(this));
    column->addSpacing(10);
    column->addLayout(row({mMaxCellVolt, mMinCellVolt, mMaxTemp, mMinTemp}));
    // Exactly four modules and four relays are read here, so this relies on ModuleCount and
    // RelayCount both being 4.
    column->addLayout(row({mModules[0], mModules[1], mModules[2], mModules[3]}));
    column->addSpacing(5);
    column->addWidget(UiLine::horizontal(this));
    column->addSpacing(5);
    column->addLayout(row({mRelays[0], mRelays[1], mRelays[2], mRelays[3]}));
    column->addStretch();
    return column;
}

QVariant UiBaseInfo::value(int index) const
{
    return SignalValues::instance()->value(quint32(mDevId), index);
}

void UiBaseInfo::OnTimerTimeout()
{
    // mDevId is -1 until a battery is chosen, and no signal is read before then.
    if (mDevId < 0)
        return;
    // Passing the current text lets an unknown status keep the previous word.
    mStatus->setValue(statusWord(value(Status).toInt(), mStatus->value()));
    refreshMainValues();
    refreshExtremes();
    refreshModules();
    refreshRelays();
}

void UiBaseInfo::refreshMainValues()
{
    const float voltage = value(PackVoltage).toFloat();
    // Voltage and current are read once and reused for their cards and for power, so all three
    // come from the same reading.
    const float current = value(PackCurrent).toFloat();
    mValueLabels[Soc]->setText(LiveFormat::fixed(value(StateOfCharge).toFloat(), 1));
    mValueLabels[Voltage]->setText(LiveFormat::fixed(voltage, 1));
    mValueLabels[Current]->setText(LiveFormat::fixed(current, 1));
    mValueLabels[Power]->setText(LiveFormat::power(voltage, current));
    mValueLabels[Energy]->setText(LiveFormat::energy(value(EnergyCounter).toUInt()));
    mValueLabels[Energy]->setStyleSheet(valueLabelSheet(Energy));
    mValueLabels[Health]->setText(LiveFormat::fixed(value(StateOfHealth).toFloat(), 1));
}

void UiBaseInfo::refreshExtremes()
{
    // Shows the voltage via LiveFormat::fixed with 3 decimals and a V suffix, next to the cell
    // index prefixed with C-.
    const auto cellVolt = [this](int volt, int cell, UiValuePair *box) {
        box->setValues(QStringLiteral("%1V").arg(LiveFormat::fixed(value(volt).toFloat(), 3)),
                       QStringLiteral("C-%1").arg(value(cell).toInt()));
    };
    const auto temperature = [this](int temp, int sensor, UiValuePair *box) {
        box->setValues(tr("%1℃").arg(value(temp).toInt()), QStringLiteral("T-%1").arg(value(sensor).toInt()));
    };
    cellVolt(MaxCellVolt, MaxCell, mMaxCellVolt);
    cellVolt(MinCellVolt, MinCell, mMinCellVolt);
    temperature(MaxTemp, MaxTempSensor, mMaxTemp);
    temperature(MinTemp, MinTempSensor, mMinTemp);
}

void UiBaseInfo::refreshModules()
{
    // Module m, counted from 0, reads cells FirstCellVoltage + 4m to +3 and sensors
    // FirstTemperature + 2m to +1. For m = 2 that is cells 122 to 125 and sensors 110 and 111.
    for (int m = 0; m < ModuleCount; ++m) {
        QStringList voltages;
        for (int k = 0; k < UiBmuInfo::CellsPerModule; ++k)
            voltages << LiveFormat::fixed(
                value(FirstCellVoltage + UiBmuInfo::CellsPerModule * m + k).toFloat(), 3);
        QStringList temperatures;
        for (int k = 0; k < UiBmuInfo::TemperaturesPerModule; ++k)
            temperatures << QString::number(
                value(FirstTemperature + UiBmuInfo::TemperaturesPerModule * m + k).toInt());
        mModules[m]->updateVoltageInfo(voltages);
        mModules[m]->updateTemperatureInfo(temperatures);
    }
}

void UiBaseInfo::refreshRelays()
{
    // updateStatus gets true only when the signal reads exactly 1; any other value passes false.
    for (int index = 0; index < UiRelayStatus::RelayCount; ++index)
        mRelays[index]->updateStatus(value(RelaySignals[index]).toUInt() == 1);
}
