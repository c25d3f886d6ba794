/*
 * Runs the parameter page for the battery chosen in the top bar. Catalogue items are split by
 * group into UiParamSetting boxes on stacked sub-pages, with the relay controls last. The boxes'
 * read and write signals, READ ALL, WRITE ALL and RECOVER DEFAULT all act on mDevId through the
 * CanService. mEpoch rises on every change of battery and is captured before each request, so an
 * answer that comes back after a change is not shown. mBulkRunning allows one bulk run at a time,
 * and a one-second timer refreshes the relay pictures from the signal values.
 */
#include "ui/UiParameter.h"

#include "AppConfig.h"
#include "can/CanService.h"
#include "can/SignalValues.h"
#include "logging/Log.h"
#include "ui/UiPageIndicator.h"
#include "ui/UiParamSetting.h"
#include "ui/UiParameterProfiles.h"
#include "ui/UiRelayButton.h"
#include "ui/UiRelayControls.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace {
// %1 is the text colour: Normal before a run, then Green or Yellow after READ ALL.
const char *const ReadAllSheet =
    "QPushButton#ParameterReadAll{ min-width: 80px; max-height: 40px; border: 0px; border-radius: 6; "
    "background-color: #63deb7; font: normal normal 15px \"Microsoft YaHei\"; color:%1; } "
    "QPushButton#ParameterReadAll::hover{ min-width: 80px; max-height: 40px; border: 0px; border-radius: 6; "
    "background-color: #93fee7; font: normal normal 15px \"Microsoft YaHei\"; } "
    "QPushButton#ParameterReadAll::pressed{ min-width: 80px; max-height: 40px; border: 0px; border-radius: "
    "6; "
    "background-color: #63deb7; font: normal normal 15px \"Microsoft YaHei\"; }";
// %1 is the text colour here as well: Normal, then Green or Red after WRITE ALL.
const char *const WriteAllSheet =
    "QPushButton#ParameterWriteAll{border: 0px;border-radius: 6;font: normal normal 15px \"Microsoft "
    "YaHei\";color:%1;}";
const QString Normal = QStringLiteral("#606060");
const QString Green = QStringLiteral("#00FF00");
const QString Yellow = QStringLiteral("yellow");
const QString Red = QStringLiteral("red");

// Relay r's state is read from signal 57 + r, so relay 2 is toggled against signal 59.
const int RelayStateSignal = 57; // + relay number
// READ ALL refreshes relays 0..3 from these signals; the timer rewrites
// relay 0 from signal 57 within a second.
const int ReadAllRelaySignals[UiRelayButton::RelayCount] = {61, 58, 59, 60};
const int TimerRelaySignals[UiRelayButton::RelayCount] = {57, 58, 59, 60};

// Keeps READ ALL and WRITE ALL from nesting inside each other's waits.
class BulkGuard
{
public:
    // Sets the flag for the guard's lifetime. The destructor clears it on every return, including
    // the early ones after a shutdown.
    explicit BulkGuard(bool &flag) : mFlag(flag) { mFlag = true; }
    ~BulkGuard() { mFlag = false; }
    BulkGuard(const BulkGuard &) = delete;
    BulkGuard &operator=(const BulkGuard &) = delete;

private:
    bool &mFlag;
};
} // namespace

UiParameter::UiParameter(const AppConfig &config, QWidget *parent)
    : UiParameter(config.isProductMode(), CanService::instance(), SignalValues::instance(),
                  ThresholdSetting::defaultPath(), parent)
{
}

UiParameter::UiParameter(bool productMode, CanService *service, SignalValues *values,
                         const QString &cataloguePath, QWidget *parent)
    : QWidget(parent), mService(service), mSignals(values)
{
    // A catalogue other than the default is loaded here because buildPages reads the items of
    // mThresholds.
    if (cataloguePath != ThresholdSetting::defaultPath())
        mThresholds.loadSetting(cataloguePath);
    buildPages();
    buildLayout(productMode);
    connect(&mTimer, &QTimer::timeout, this, &UiParameter::OnTimerTimeout);
    mTimer.start(TimerInterval);
}

QString UiParameter::readAllStyleSheet(const QString &colour)
{
    return QString::fromLatin1(ReadAllSheet).arg(colour);
}

QString UiParameter::writeAllStyleSheet(const QString &colour)
{
    return QString::fromLatin1(WriteAllSheet).arg(colour);
}

void UiParameter::buildPages()
{
    const QList<ThresholdSettingItem> &all = mThresholds.items();
    // Items past ItemLimit are never shown, read or written.
    const QList<ThresholdSettingItem> items = all.mid(0, ItemLimit);
    mStack = new QStackedLayout;
    QWidget *page = nullptr;
    QGridLayout *grid = nullptr;
    int slot = 0;
    // Every BoxesPerPage boxes start a new page. A finished page goes onto the stack only when the
    // next one begins, so the last page is added after the loop. Box k of a page sits at row k/2,
    // column k%2, so the third box (k = 2) is at row 1, column 0.
    const auto place = [&](QWidget *box) {
        if (slot % BoxesPerPage == 0) {
            if (page != nullptr)
                mStack->addWidget(page);
            page = new QWidget;
            page->setObjectName(QStringLiteral("ParameterWidget"));
            grid = new QGridLayout(page);
        }
        const int k = slot % BoxesPerPage;
        grid->addWidget(box, k / 2, k % 2);
        ++slot;
    };
    // Each group number below GroupCount gets a box, even when no item belongs to it. A box's
    // position in mSettings therefore equals its group number, which locate relies on.
    for (quint32 group = 0; group < GroupCount; ++group) {
        QList<ThresholdSettingItem> members;
        for (const ThresholdSettingItem &item : items) {
            if (item.group == group)
                members.append(item);
        }
        auto *setting = new UiParamSetting(members);
        connect(setting, &UiParamSetting::readItem, this, &UiParameter::OnReadItem);
        connect(setting, &UiParamSetting::writeItem, this, &UiParameter::OnWriteItem);
        mSettings.append(setting);
        place(setting);
    }
    mRelays = new UiRelayControls;
    connect(mRelays, &UiRelayControls::controlRelay, this, &UiParameter::OnControlRelay);
    // The relays are drawn off until the timer reads their states.
    for (int relay = 0; relay < UiRelayButton::RelayCount; ++relay)
        mRelays->updateRelayStatus(relay, false);
    place(mRelays);
    // Row 1 of the last page's grid takes any spare height.
    grid->setRowStretch(1, 1);
    mStack->addWidget(page);
    // This count bounds the indicator dots and the Next button.
    mPageCount = mStack->count();
}

QPushButton *UiParameter::makeButton(const QString &text, const char *objectName)
{
    auto *button = new QPushButton(text, this);
    button->setObjectName(QLatin1String(objectName));
    return button;
}

void UiParameter::buildLayout(bool productMode)
{
    mReadAll = makeButton(tr("READ ALL"), "ParameterReadAll");
    mReadAll->setStyleSheet(readAllStyleSheet(Normal));
    mRecoverDefault = makeButton(tr("RECOVER\nDEFAULT"), "ParameterRecoverDefault");
    mWriteAll = makeButton(tr("WRITE ALL"), "ParameterWriteAll");
    mWriteAll->setStyleSheet(writeAllStyleSheet(Normal));
    mPreview = makeButton(tr("<"), "ParameterPreviewButton");
    mNext = makeButton(tr(">"), "ParameterNextButton");
    connect(mReadAll, &QPushButton::clicked, this, &UiParameter::OnClickReadAll);
    connect(mRecoverDefault, &QPushButton::clicked, this, &UiParameter::OnClickRecoverDefault);
    connect(mPreview, &QPushButton::clicked, this, &UiParameter::OnClickPreview);
    connect(mNext, &QPushButton::clicked, this, &UiParameter::OnClickNext);

    auto *column = new QVBoxLayout;
    column->addWidget(mReadAll);
    column->addWidget(mRecoverDefault);
    // Outside product mode WRITE ALL is hidden and its click is never connected, so
    // OnClickWriteAll cannot run from the page.
    if (productMode) {
        connect(mWriteAll, &QPushButton::clicked, this, &UiParameter::OnClickWriteAll);
        column->addWidget(mWriteAll);
    } else {
        mWriteAll->hide();
    }
    column->addWidget(mPreview);

    auto *pagesHost = new QWidget(this);
    pagesHost->setLayout(mStack);
    auto *row = new QHBoxLayout;
    row->addStretch();
    row->addLayout(column);
    row->addSpacing(10);
    row->addWidget(pagesHost);
    row->addSpacing(10);
    row->addWidget(mNext);
    row->addStretch();

    mIndicator = new UiPageIndicator(mPageCount, this);
    mIndicator->setObjectName(QStringLiteral("ParameterPageIndicator"));
    mIndicator->setCurrentIndex(0);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addWidget(mIndicator);
    // The profiles widget is given this page as well as the service and the signal values.
    layout->addWidget(new UiParameterProfiles(this, mService, mSignals, this));
}

// A change of battery leaves every result on the page to the battery it
// was got from: the fields go back to the catalogue's values in the neutral
// style, so that WRITE ALL never sends one battery's values to another,
// and whatever is still waiting is dropped when it returns.
void UiParameter::Slot_ShowMonitorData(uint devId)
{
    // Choosing the battery already shown keeps the fields and any running request as they are.
    if (devId == mDevId)
        return;
    mDevId = devId;
    ++mEpoch;
    OnClickRecoverDefault();
}

void UiParameter::neutraliseFields()
{
    for (UiParamSetting *setting : qAsConst(mSettings)) {
        // Only the style is reset, and the values stay as they were.
        for (int i = 0; i < setting->count(); ++i)
            setting->styleChanged(uint(i), UiParamSetting::Neutral);
    }
}

void UiParameter::OnTimerTimeout()
{
    refreshRelays(TimerRelaySignals);
}

void UiParameter::refreshRelays(const int signalOfRelay[])
{
    // A relay is drawn on only when its signal reads exactly 1.
    for (int relay = 0; relay < UiRelayButton::RelayCount; ++relay)
        mRelays->updateRelayStatus(relay, mSignals->value(mDevId, signalOfRelay[relay]).toInt() == 1);
}

QList<UiParameter::Field> UiParameter::bulkFields() const
{
    QList<Field> fields;
    // Groups are walked in order and the walk stops at the first empty one, so groups after an
    // empty group take no part in READ ALL, WRITE ALL or RECOVER DEFAULT.
    for (UiParamSetting *setting : mSettings) {
        if (setting->count() == 0)
            break;
        for (int i = 0; i < setting->count(); ++i)
            fields.append(Field{setting, i});
    }
    return fields;
}

UiParameter::Field UiParameter::locate(const ThresholdSettingItem &item) const
{
    // A group beyond the boxes, or an item whose ordinal and parameter index match no row, gives
    // Field(), which the callers check through setting == nullptr.
    if (item.group >= quint32(mSettings.size()))
        return Field();
    UiParamSetting *setting = mSettings.at(int(item.group));
    for (int i = 0; i < setting->count(); ++i) {
        const ThresholdSettingItem &own = setting->items().at(i);
        if (own.ordinal == item.ordinal && own.parameterIndex == item.parameterIndex)
            return Field{setting, i};
    }
    return Field();
}

void UiParameter::OnClickReadAll()
{
    if (mBulkRunning) {
        LOG_WARN() << "UiParameter::OnClickReadAll: another READ ALL or WRITE ALL is running.";
        return;
    }
    const BulkGuard guard(mBulkRunning);
    // Fields start neutral so that each one ends showing this run's outcome, and a field not
    // reached because the battery changed stays neutral.
    neutraliseFields();
    mReadAll->setStyleSheet(readAllStyleSheet(Normal));

    // Device and epoch are fixed for the whole run, so a change of battery midway stops the loop
    // rather than sending requests to the new battery.
    const uchar devId = uchar(mDevId);
    const quint64 epoch = mEpoch;
    bool allRead = true;
    for (const Field &field : bulkFields()) {
        const ThresholdSettingItem &item = field.setting->items().at(field.position);
        int value = 0;
        int result = CanService::NoAnswer;
        // Any outcome other than Success is tried again, up to Attempts times, so a refusal is
        // retried here, unlike in WRITE ALL.
        for (int attempt = 0; attempt < Attempts && result != CanService::Success && !batteryChanged(epoch);
             ++attempt)
            result = mService->readParameter(devId, uchar(item.parameterIndex), value);
        // After a shutdown the run ends with no further styles set, and the guard still clears
        // mBulkRunning.
        if (mService->isShutDown())
            return;
        if (batteryChanged(epoch)) {
            LOG_WARN() << "UiParameter::OnClickReadAll: battery changed, reading stopped.";
            allRead = false;
            break;
        }
        if (result == CanService::Success) {
            field.setting->valueChanged(uint(field.position), QString::number(value));
            field.setting->styleChanged(uint(field.position), UiParamSetting::Succeeded);
        } else {
            field.setting->styleChanged(uint(field.position), UiParamSetting::ReadFailed);
            allRead = false;
        }
    }
    // Yellow reports that at least one field was not read or that the run stopped.
    mReadAll->setStyleSheet(readAllStyleSheet(allRead ? Green : Yellow));
    refreshRelays(ReadAllRelaySignals);
}

// Writes every field in group order. An item the battery refuses, or whose
// value cannot go on the bus, is marked and the next one follows. It stops
// at the first item the battery leaves unanswered in three attempts, and
// when the user chooses another battery: the items after it are marked
// unwritten and nothing more is sent.
void UiParameter::OnClickWriteAll()
{
    if (mBulkRunning) {
        LOG_WARN() << "UiParameter::OnClickWriteAll: another READ ALL or WRITE ALL is running.";
        return;
    }
    const BulkGuard guard(mBulkRunning);
    mWriteAll->setStyleSheet(writeAllStyleSheet(Normal));

    const uchar devId = uchar(mDevId);
    const quint64 epoch = mEpoch;
    bool allWritten = true;
    bool stopped = false;
    // Marks one field unwritten and turns the button red before the run ends.
    const auto fail = [&](const Field &field) {
        field.setting->styleChanged(uint(field.position), UiParamSetting::WriteFailed);
        mWriteAll->setStyleSheet(writeAllStyleSheet(Red));
        allWritten = false;
    };
    for (const Field &field : bulkFields()) {
        const ThresholdSettingItem &item = field.setting->items().at(field.position);
        const QString text = field.setting->text(field.position);
        int value = 0;
        // After a stop, every remaining field is marked failed and nothing is sent for it.
        if (stopped) {
            fail(field);
            continue;
        }
        // A field that does not parse is skipped without stopping the run.
        if (!UiParamSetting::parseValue(text, value)) {
            LOG_WARN().noquote() << QStringLiteral(
                                        "UiParameter::OnClickWriteAll: not a number, nothing written: "
                                        "%1: \"%2\"")
                                        .arg(item.parameterIndex)
                                        .arg(text);
            fail(field);
            continue;
        }
        int result = CanService::NoAnswer;
        // Only an unanswered write is tried again: a refusal is the
        // battery's answer, and a value out of range is never sent.
        for (int attempt = 0; attempt < Attempts && result == CanService::NoAnswer && !batteryChanged(epoch);
             ++attempt)
            result = mService->writeParameter(devId, uchar(item.parameterIndex), value);
        if (mService->isShutDown())
            return;
        if (batteryChanged(epoch)) {
            LOG_WARN() << "UiParameter::OnClickWriteAll: battery changed, writing stopped.";
            stopped = true;
            fail(field);
        } else if (result == CanService::Success) {
            // The field is rewritten with the parsed value, so "007" is shown as 7 once written.
            field.setting->valueChanged(uint(field.position), QString::number(value));
            field.setting->styleChanged(uint(field.position), UiParamSetting::Succeeded);
        } else {
            LOG_WARN().noquote() << QStringLiteral("UiParameter::OnClickWriteAll: write para error: %1: %2")
                                        .arg(item.parameterIndex)
                                        .arg(value);
            // A refusal leaves stopped false and the next item is written. Attempts unanswered
            // tries set stopped, and the remaining items are only marked.
            stopped = result == CanService::NoAnswer;
            LOG_WARN() << (stopped
                               ? "UiParameter::OnClickWriteAll: battery does not answer, writing stopped."
                               : "UiParameter::OnClickWriteAll: value not taken, going on with the next.");
            fail(field);
        }
    }
    // The button is red if any field failed, even when the run went on to the end.
    mWriteAll->setStyleSheet(writeAllStyleSheet(allWritten ? Green : Red));
}

void UiParameter::OnClickRecoverDefault()
{
    // Resets only the fields that bulkFields covers, back to the catalogue default, and clears
    // both button colours.
    for (const Field &field : bulkFields()) {
        const ThresholdSettingItem &item = field.setting->items().at(field.position);
        field.setting->valueChanged(uint(field.position), QString::number(item.defaultValue));
        field.setting->styleChanged(uint(field.position), UiParamSetting::Neutral);
    }
    mReadAll->setStyleSheet(readAllStyleSheet(Normal));
    mWriteAll->setStyleSheet(writeAllStyleSheet(Normal));
}

void UiParameter::OnReadItem(ThresholdSettingItem item)
{
    const Field field = locate(item);
    if (field.setting == nullptr)
        return;
    field.setting->styleChanged(uint(field.position), UiParamSetting::Neutral);
    const quint64 epoch = mEpoch;
    int value = 0;
    // A single read or write makes one attempt only and is not retried.
    const int result = mService->readParameter(uchar(mDevId), uchar(item.parameterIndex), value);
    // After a change of battery the field stays neutral instead of showing the old battery's
    // value.
    if (batteryChanged(epoch)) {
        LOG_INFO() << "UiParameter::OnReadItem: battery changed, answer not shown:" << item.parameterIndex;
        return;
    }
    if (result == CanService::Success) {
        field.setting->valueChanged(uint(field.position), QString::number(value));
        field.setting->styleChanged(uint(field.position), UiParamSetting::Succeeded);
        return;
    }
    field.setting->styleChanged(uint(field.position), UiParamSetting::ReadFailed);
    // The read error log carries the service's result code, while the write error log carries the
    // value.
    LOG_WARN().noquote() << QStringLiteral("UiParameter::OnReadItem: read para error: %1: %2")
                                .arg(item.parameterIndex)
                                .arg(result);
}

void UiParameter::OnWriteItem(ThresholdSettingItem item, int value)
{
    const Field field = locate(item);
    if (field.setting == nullptr)
        return;
    field.setting->styleChanged(uint(field.position), UiParamSetting::Neutral);
    const quint64 epoch = mEpoch;
    const int result = mService->writeParameter(uchar(mDevId), uchar(item.parameterIndex), value);
    if (batteryChanged(epoch)) {
        LOG_INFO() << "UiParameter::OnWriteItem: battery changed, answer not shown:" << item.parameterIndex;
        return;
    }
    if (result == CanService::Success) {
        field.setting->valueChanged(uint(field.position), QString::number(value));
        field.setting->styleChanged(uint(field.position), UiParamSetting::Succeeded);
        return;
    }
    // Any result other than Success, including no answer, marks the field WriteFailed.
    field.setting->styleChanged(uint(field.position), UiParamSetting::WriteFailed);
    LOG_WARN().noquote() << QStringLiteral("UiParameter::OnWriteItem: write para error: %1: %2")
                                .arg(item.parameterIndex)
                                .arg(value);
}

// Toggles: the picture follows only when the battery reports the new state.
void UiParameter::OnControlRelay(int relayType)
{
    // Relay 1 reads signal 58, and any non-zero value counts as on, so the request asks for off.
    const bool isOn = mSignals->value(mDevId, RelayStateSignal + relayType).toInt() != 0;
    mService->sendRelayControl(uchar(mDevId), uchar(relayType), !isOn);
}

void UiParameter::OnClickPreview()
{
    // Preview and Next clamp to 0..mPageCount-1, so showPage receives only valid pages.
    if (mCurrentPage > 0)
        showPage(mCurrentPage - 1);
}

void UiParameter::OnClickNext()
{
    if (mCurrentPage < mPageCount - 1)
        showPage(mCurrentPage + 1);
}

void UiParameter::showPage(int page)
{
    // The stack and the indicator are set together so the dots match the page shown.
    mCurrentPage = page;
    mStack->setCurrentIndex(page);
    mIndicator->setCurrentIndex(page);
}
