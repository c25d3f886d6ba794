/*
 * Production page that reads and writes a battery's address, serial code and model code over CAN
 * through CanService, clears its history energy, and counts PASS and NG results. Each action shows
 * a large PASS or NG and adds to one counter. Input that cannot be sent is refused instead: it
 * gets a red border and a log line and counts as neither. The battery addressed is the last one
 * passed to Slot_ShowMonitorData; a change of battery increases mEpoch, so a read that returns
 * after the switch does not put its code into the form. A timer writes OK or NG into the time
 * field from the pending clock sync and the battery's status signal.
 */
#include "ui/UiManufacturing.h"

#include "can/CanService.h"
#include "can/SignalValues.h"
#include "logging/Log.h"

#include <QDateTime>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

namespace {
const int StatusSignal = 5;
const int SerialDigits = 3;

// The code as the battery stores it: Latin-1 text of at most 32 bytes.
// Anything else would reach the battery changed (characters outside
// Latin-1 become '?', the tail past 32 bytes is cut).
bool isWritableCode(const QString &text)
{
    if (text.size() > UiManufacturing::CodeLength)
        return false;
    // Code points up to 0xFF are exactly Latin-1: 'é' passes, while '€' fails.
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() <= 0xFF; });
}

// Latin-1 text up to the first zero byte.
QString codeText(const QByteArray &bytes)
{
    // Without a zero byte all bytes are used; "AB" followed by two zero bytes gives "AB".
    const int end = bytes.indexOf('\0');
    return QString::fromLatin1(end < 0 ? bytes : bytes.left(end));
}

QPushButton *button(const QString &text, QWidget *parent)
{
    return new QPushButton(text, parent);
}
} // namespace

UiManufacturing::UiManufacturing(QWidget *parent)
    : UiManufacturing(CanService::instance(), SignalValues::instance(), parent)
{
}

// The service and the signal store come in as parameters; the parameterless constructor passes the
// shared instances.
UiManufacturing::UiManufacturing(CanService *service, SignalValues *values, QWidget *parent)
    : QWidget(parent), mService(service), mSignals(values), mDeviceIdEdit(new QLineEdit(this)),
      mSerialEdit(new QLineEdit(this)), mModelEdit(new QLineEdit(this)), mTimeEdit(new QLineEdit(this)),
      mResult(new QLabel(this)), mPassLabel(new QLabel(this)), mFailedLabel(new QLabel(this))
{
    buildLayout();
    // showResult(true) sets the initial PASS look but also counts one pass; clearCount has to come
    // after it to start the counters at 0.
    showResult(true);
    clearCount();
    connect(&mTimer, &QTimer::timeout, this, &UiManufacturing::OnCheckSyncResult);
    mTimer.start(TimerInterval);
}

void UiManufacturing::buildLayout()
{
    auto *codes = new QGroupBox(tr("Product Serial Code"), this);
    codes->setObjectName(QStringLiteral("ManufacturingProduceCode"));
    for (QLineEdit *field : {mDeviceIdEdit, mSerialEdit, mModelEdit, mTimeEdit}) {
        field->setObjectName(QStringLiteral("ManufacturingItemLineEdit"));
        // A refused content stays marked until the user edits it.
        connect(field, &QLineEdit::textEdited, field, [field] { field->setStyleSheet(QString()); });
    }
    // The validator still lets intermediate text stand in the field, so OnClickWriteDeviceId
    // checks the range again before sending.
    mDeviceIdEdit->setValidator(new QIntValidator(0, MaxDeviceId, mDeviceIdEdit));
    mDeviceIdEdit->setText(QStringLiteral("01"));
    mSerialEdit->setMaxLength(CodeLength);
    mSerialEdit->setText(QStringLiteral("DE20210520001"));
    mTimeEdit->setReadOnly(true);

    // One grid row: a label, an optional field in column 1, and buttons wired to member slots from
    // column 2 on.
    struct Row
    {
        QString label;
        QLineEdit *field;
        QList<QPair<QString, void (UiManufacturing::*)()>> buttons;
    };
    const QList<Row> rows = {
        {tr("Battery ID"),
         mDeviceIdEdit,
         {{tr("Write"), &UiManufacturing::OnClickWriteDeviceId},
          {tr("Increase"), &UiManufacturing::OnClickIncreaseDeviceId}}},
        {tr("Serial Number"),
         mSerialEdit,
         {{tr("Read"), &UiManufacturing::OnClickReadSerial},
          {tr("Write"), &UiManufacturing::OnClickWriteSerial},
          {tr("Increase"), &UiManufacturing::OnClickIncreaseSerial}}},
        {tr("Model Number"),
         mModelEdit,
         {{tr("Read"), &UiManufacturing::OnClickReadModel},
          {tr("Write"), &UiManufacturing::OnClickWriteModel}}},
        {tr("Time Calibration"), mTimeEdit, {}},
        {tr("History Energy"), nullptr, {{tr("Clear"), &UiManufacturing::OnClickClearHistoryEnergy}}},
    };
    auto *grid = new QGridLayout(codes);
    for (int r = 0; r < rows.size(); ++r) {
        const Row &row = rows.at(r);
        auto *label = new QLabel(row.label, codes);
        label->setObjectName(QStringLiteral("ManufacturingItemLabel"));
        grid->addWidget(label, r, 0);
        if (row.field != nullptr)
            grid->addWidget(row.field, r, 1);
        int column = 2;
        for (const auto &entry : row.buttons) {
            QPushButton *push = button(entry.first, codes);
            // Connects the clicked signal to the member slot named in the table.
            connect(push, &QPushButton::clicked, this, entry.second);
            grid->addWidget(push, r, column++);
        }
    }
    // Stretch on the row after the last keeps the rows packed at the top.
    grid->setRowStretch(rows.size(), 1);

    mResult->setObjectName(QStringLiteral("ManufacturingResult"));
    auto *log = new QTextEdit(this);
    log->setObjectName(QStringLiteral("ManufacturingLog"));
    auto *statistics = new QGroupBox(tr("Statistics"), this);
    statistics->setObjectName(QStringLiteral("ManufacturingStatisticGroupBox"));
    mPassLabel->setObjectName(QStringLiteral("ManufacturingPassLabel"));
    mFailedLabel->setObjectName(QStringLiteral("ManufacturingFailedLabel"));
    auto *counts = new QGridLayout(statistics);
    counts->addWidget(new QLabel(tr("PASS:"), statistics), 0, 0);
    counts->addWidget(mPassLabel, 0, 1);
    counts->addWidget(new QLabel(tr("NG:"), statistics), 1, 0);
    counts->addWidget(mFailedLabel, 1, 1);

    auto *side = new QVBoxLayout;
    side->addWidget(mResult);
    side->addWidget(log, 1);
    side->addWidget(statistics);
    auto *layout = new QHBoxLayout(this);
    layout->addWidget(codes, 3);
    layout->addLayout(side, 2);
}

QString UiManufacturing::resultStyleSheet(bool pass)
{
    return QStringLiteral(
               "QLabel#ManufacturingResult{margin-bottom: 0px;border: 0px solid black;font: normal "
               "bold 80px \"Microsoft YaHei\";qproperty-alignment: 'AlignVCenter | AlignHCenter';"
               "color: %1;}")
        .arg(pass ? QStringLiteral("#43ce97") : QStringLiteral("red"));
}

QString UiManufacturing::refusedFieldStyleSheet()
{
    return QStringLiteral("QLineEdit#ManufacturingItemLineEdit{border: 2px solid red;}");
}

void UiManufacturing::Slot_ShowMonitorData(uint devId)
{
    // A report for the same battery leaves the epoch alone, so an outstanding read of that battery
    // still shows its result.
    if (devId != mDevId)
        ++mEpoch;
    mDevId = devId;
}

void UiManufacturing::showResult(bool pass)
{
    // Every completed action counts exactly once, as either a pass or an NG.
    mResult->setText(pass ? tr("PASS") : tr("NG"));
    mResult->setStyleSheet(resultStyleSheet(pass));
    if (pass)
        addPassCount();
    else
        addFailedCount();
}

void UiManufacturing::refuse(QLineEdit *field, const QString &line)
{
    field->setStyleSheet(refusedFieldStyleSheet());
    LOG_WARN().noquote() << line;
}

void UiManufacturing::addPassCount()
{
    mPassLabel->setText(QString::number(++mPassCount));
}

void UiManufacturing::addFailedCount()
{
    mFailedLabel->setText(QString::number(++mFailedCount));
}

void UiManufacturing::clearCount()
{
    mPassCount = 0;
    mFailedCount = 0;
    mPassLabel->setText(QStringLiteral("0"));
    mFailedLabel->setText(QStringLiteral("0"));
}

// Sent to identifier 0, so whichever battery listens takes the address: it
// must be one a battery can hold.
void UiManufacturing::OnClickWriteDeviceId()
{
    const QString text = mDeviceIdEdit->text();
    if (text.isEmpty())
        return;
    bool ok = false;
    // Base 10 reads "010" as 10; a negative or non-numeric text fails the conversion and is
    // refused.
    const uint newId = text.toUInt(&ok, 10);
    if (!ok || newId > uint(MaxDeviceId)) {
        refuse(mDeviceIdEdit,
               QStringLiteral("UiManufacturing::OnClickWriteDeviceId: no battery can hold address: %1")
                   .arg(text));
        return;
    }
    mDeviceIdEdit->setStyleSheet(QString());
    const bool pass = mService->writeDeviceId(uchar(newId)) >= 0;
    if (!pass) {
        LOG_WARN() << "UiManufacturing::OnClickWriteDeviceId: failed to set device ID.";
    }
    showResult(pass);
}

void UiManufacturing::OnClickIncreaseDeviceId()
{
    // Empty or non-numeric text converts to 0, so Increase then gives "01"; "09" becomes "10".
    const int next = mDeviceIdEdit->text().toInt() + 1;
    if (next > MaxDeviceId) {
        refuse(mDeviceIdEdit, QStringLiteral("UiManufacturing::OnClickIncreaseDeviceId: no battery address "
                                             "above %1.")
                                  .arg(MaxDeviceId));
        return;
    }
    mDeviceIdEdit->setStyleSheet(QString());
    mDeviceIdEdit->setText(QStringLiteral("%1").arg(next, 2, 10, QLatin1Char('0')));
}

void UiManufacturing::readCode(CodeRead read, QLineEdit *field, const char *failure)
{
    // The epoch is taken before the CAN call, so a battery switch reported during the call can be
    // detected afterwards.
    const quint64 epoch = mEpoch;
    QByteArray bytes;
    // Only CanService::Success counts as a pass; a read that succeeds after a battery switch still
    // counts as PASS, but its code is not shown.
    const bool pass = (mService->*read)(uchar(mDevId), bytes) == CanService::Success;
    if (!pass) {
        LOG_WARN() << failure;
    } else if (epoch != mEpoch) {
        LOG_INFO() << "UiManufacturing::readCode: battery changed while waiting, code not shown.";
    } else {
        // The battery's code replaces whatever was refused there.
        field->setStyleSheet(QString());
        field->setText(codeText(bytes));
    }
    showResult(pass);
}

void UiManufacturing::writeCode(CodeWrite write, QLineEdit *field, const char *method, const char *failure)
{
    const QString text = field->text();
    if (text.isEmpty())
        return;
    if (!isWritableCode(text)) {
        refuse(field, QStringLiteral("UiManufacturing::%1: not %2 Latin-1 characters or fewer, nothing "
                                     "written: %3")
                          .arg(QLatin1String(method))
                          .arg(CodeLength)
                          .arg(text));
        return;
    }
    field->setStyleSheet(QString());
    // toLatin1 changes nothing here because isWritableCode passed; a negative result counts as
    // failure.
    const bool pass = (mService->*write)(uchar(mDevId), text.toLatin1()) >= 0;
    if (!pass) {
        LOG_WARN() << failure;
    }
    showResult(pass);
}

void UiManufacturing::OnClickReadSerial()
{
    readCode(&CanService::readBatteryCode, mSerialEdit,
             "UiManufacturing::OnClickReadSerial: failed to read battery code.");
}

void UiManufacturing::OnClickWriteSerial()
{
    writeCode(&CanService::writeBatteryCode, mSerialEdit, "OnClickWriteSerial",
              "UiManufacturing::OnClickWriteSerial: failed to write battery code.");
}

// The running number in the last three characters: a code whose tail is
// not a number, or that would outgrow 32 characters, is left as it is.
void UiManufacturing::OnClickIncreaseSerial()
{
    const QString text = mSerialEdit->text();
    const QString tail = text.right(SerialDigits);
    // The check c < 128 keeps to ASCII digits, since isDigit also accepts digits of other scripts.
    const bool digits = tail.size() == SerialDigits && std::all_of(tail.cbegin(), tail.cend(), [](QChar c) {
                            return c.isDigit() && c < 128;
                        });
    // "DE20210520001" becomes "DE20210520002"; a tail of "999" becomes "1000", one character
    // longer, which is refused only if the code then exceeds CodeLength.
    const QString next =
        digits ? text.left(text.size() - SerialDigits) +
                     QStringLiteral("%1").arg(tail.toInt() + 1, SerialDigits, 10, QLatin1Char('0'))
               : QString();
    if (!digits || next.size() > CodeLength) {
        refuse(mSerialEdit,
               QStringLiteral("UiManufacturing::OnClickIncreaseSerial: no running number to increase: %1")
                   .arg(text));
        return;
    }
    mSerialEdit->setStyleSheet(QString());
    mSerialEdit->setText(next);
}

void UiManufacturing::OnClickReadModel()
{
    readCode(&CanService::readModelCode, mModelEdit,
             "UiManufacturing::OnClickReadModel: failed to read model code.");
}

void UiManufacturing::OnClickWriteModel()
{
    writeCode(&CanService::writeModelCode, mModelEdit, "OnClickWriteModel",
              "UiManufacturing::OnClickWriteModel: failed to write model code.");
}

void UiManufacturing::OnClickReadTime()
{
    // Works like readCode: the time is shown only if the battery did not change during the call,
    // and a pass counts either way.
    const quint64 epoch = mEpoch;
    QDateTime time;
    const bool pass = mService->readDeviceTime(uchar(mDevId), time) == CanService::Success;
    if (!pass) {
        LOG_WARN() << "UiManufacturing::OnClickReadTime: failed to read real time.";
    } else if (epoch == mEpoch) {
        mTimeEdit->setText(time.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
    }
    showResult(pass);
}

void UiManufacturing::OnClickSyncTime()
{
    // Sends the computer's current local time; a negative result counts as failure.
    const bool pass = mService->writeDeviceTime(uchar(mDevId), QDateTime::currentDateTime()) >= 0;
    if (!pass) {
        LOG_WARN() << "UiManufacturing::OnClickSyncTime: failed to sync real time.";
    }
    showResult(pass);
}

void UiManufacturing::OnCheckSyncResult()
{
    // OK needs both no clock sync pending for the battery and a status signal other than offline;
    // it runs every tick, so within a second it replaces any time shown in the field.
    const bool synced = !mService->isClockSyncPending(uchar(mDevId)) &&
                        mSignals->value(mDevId, StatusSignal).toInt() != OfflineStatus;
    mTimeEdit->setText(synced ? tr("OK") : tr("NG"));
}

void UiManufacturing::OnClickClearHistoryEnergy()
{
    // A negative result counts as failure and is logged before NG is shown.
    const bool pass = mService->clearHistoryEnergy(uchar(mDevId)) >= 0;
    if (!pass) {
        LOG_WARN() << "UiManufacturing::OnClickClearHistoryEnergy: failed to clear history energy.";
    }
    showResult(pass);
}
