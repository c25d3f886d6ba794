/*
 * Runs the firmware upgrade page for the battery chosen in the top bar, over one of three routes:
 * a binary image over CAN, sent only after the battery's boot version matches the image's, an
 * S-record file over CAN, or a binary image over a serial port through a UartService working on
 * its own thread. The file dialog's two confirmedPath overloads set mFileType and the data each
 * route needs. mRunning and mAwaitingBoot together make the busy state that refuses a second
 * start, and the results of either service end in OnUpgradeResult. A one-second timer fills the
 * manufacturing and firmware fields while the page is visible.
 */
#include "ui/UiFirmware.h"

#include "Checksum.h"
#include "FirmwareFile.h"
#include "can/CanService.h"
#include "logging/Log.h"
#include "serial/UartService.h"
#include "ui/UiFirmwareUpdateDialog.h"

#include <QColor>
#include <QFormLayout>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTextCursor>
#include <QTextEdit>
#include <QThread>
#include <QVBoxLayout>

namespace {

constexpr int RefreshMs = 1000;
constexpr int MaxTraceLines = 20000;
// Kept above the query's own time-out so that a late CAN answer still arrives before this gives
// up.
constexpr int BootAnswerMs = 2500; // the query's own time-out is 2000 ms
const char *const SuccessStyle = "color:#1DBF97;";

QLineEdit *infoField(QWidget *parent)
{
    auto *field = new QLineEdit(parent);
    field->setObjectName(QStringLiteral("FirmwareItemLineEdit"));
    field->setReadOnly(true);
    return field;
}

QFrame *separator(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setFixedHeight(2);
    line->setStyleSheet(QStringLiteral("color: #25F5C5;"));
    return line;
}

QGroupBox *group(const QString &title, QWidget *parent)
{
    auto *box = new QGroupBox(title, parent);
    QFont font(QStringLiteral("Microsoft YaHei"), 17);
    font.setBold(true);
    box->setFont(font);
    return box;
}

} // namespace

UiFirmware::UiFirmware(QWidget *parent, CanService *can)
    : QWidget(parent), mCan(can ? can : CanService::instance()), mUartThread(new QThread(this)),
      mUart(new UartService), mSerialNumber(infoField(this)), mModelNumber(infoField(this)),
      mFirmwareVersion(infoField(this)), mResult(new QLabel(tr("SUCCESS"), this)),
      mTrace(new QTextEdit(this)), mPath(infoField(this)), mProgress(new QProgressBar(this)),
      mClear(new QPushButton(tr("CLEAR"), this)), mSelect(new QPushButton(tr("Select File"), this)),
      mStart(new QPushButton(tr("START"), this)), mBootVersion(new QPushButton(tr("Get Boot Version"), this)),
      mSerialStart(new QPushButton(tr("START (COM)"), this)), mStop(new QPushButton(tr("STOP"), this))
{
    mResult->setStyleSheet(QString::fromLatin1(SuccessStyle));
    mTrace->setReadOnly(true);
    // Past this many blocks the document drops its oldest ones, so a long upgrade trace stays
    // bounded.
    mTrace->document()->setMaximumBlockCount(MaxTraceLines);
    mPath->setReadOnly(false);
    mProgress->setObjectName(QStringLiteral("FirmwareUpgradeProgressBar"));
    mProgress->setRange(0, 100);
    mProgress->setValue(0);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(buildInfo());
    layout->addWidget(separator(this));
    layout->addWidget(mResult);
    layout->addWidget(mTrace, 1);
    layout->addWidget(separator(this));
    layout->addWidget(buildControls());

    // Started before connectServices moves the UartService onto it, so the queued calls of
    // upgradeByUart and OnClickRefresh find a running event loop.
    mUartThread->start(QThread::InheritPriority);
    connectServices();
    mRefreshTimer.setInterval(RefreshMs);
    connect(&mRefreshTimer, &QTimer::timeout, this, &UiFirmware::OnTimerTimeout);
    mBootTimer.setSingleShot(true);
    mBootTimer.setInterval(BootAnswerMs);
    connect(&mBootTimer, &QTimer::timeout, this, &UiFirmware::onBootVersionTimeout);
    // -1 means no battery is chosen yet: the timer reads nothing, and CAN starts are refused,
    // until Slot_ShowMonitorData sets one.
    mDeviceId = -1;
    mRefreshTimer.start();
}

UiFirmware::~UiFirmware()
{
    // The worker lives on mUartThread, so its deletion is posted to that thread before the thread
    // is asked to quit and waited for.
    mUart->deleteLater();
    mUartThread->quit();
    mUartThread->wait();
    mUartThread->deleteLater();
}

QWidget *UiFirmware::buildInfo()
{
    auto *box = new QWidget(this);
    auto *manufacturing = group(tr("Manufacturing Info"), box);
    auto *manufacturingRows = new QFormLayout(manufacturing);
    manufacturingRows->addRow(tr("Serial Number"), mSerialNumber);
    manufacturingRows->addRow(tr("Model Number"), mModelNumber);
    auto *bms = group(tr("BMS Info"), box);
    auto *bmsRows = new QFormLayout(bms);
    bmsRows->addRow(tr("Firmware Version"), mFirmwareVersion);
    auto *layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(manufacturing, 1);
    layout->addWidget(bms, 1);
    return box;
}

QWidget *UiFirmware::buildControls()
{
    auto *box = new QWidget(this);
    auto *layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(mClear);
    layout->addWidget(mSelect);
    layout->addWidget(mPath, 1);
    layout->addWidget(mProgress, 1);
    layout->addWidget(mStart);
    layout->addWidget(mBootVersion);
    layout->addWidget(mSerialStart);
    layout->addWidget(mStop);
    return box;
}

void UiFirmware::connectServices()
{
    // Connected before moveToThread; the worker emits from its own thread, so Qt delivers these
    // signals to the widget as queued calls.
    connect(mUart, &UartService::upgradeProgress, mProgress, &QProgressBar::setValue);
    connect(mUart, &UartService::newData, this, &UiFirmware::OnNewData);
    connect(mUart, &UartService::newState, this, &UiFirmware::OnNewState);
    connect(mUart, &UartService::upgradeResult, this, &UiFirmware::OnUpgradeResult);
    mUart->moveToThread(mUartThread);
    connect(mCan, &CanService::upgradeProgress, mProgress, &QProgressBar::setValue);
    connect(mCan, &CanService::upgradeFinished, this, &UiFirmware::OnUpgradeResult);
    connect(mCan, &CanService::newUpgradeData, this, &UiFirmware::OnNewData);
    connect(mCan, &CanService::newUpgradeState, this, &UiFirmware::OnNewState);
    connect(mCan, &CanService::newUpgradeBinData, this, &UiFirmware::OnNewBinData);
    connect(mBootVersion, &QPushButton::clicked, this, &UiFirmware::OnClickReadBootVersion);
    connect(mCan, &CanService::bootVersion, this, &UiFirmware::OnUpdateBootVersion);
    connect(mClear, &QPushButton::clicked, mTrace, &QTextEdit::clear);
    connect(mSelect, &QPushButton::clicked, this, &UiFirmware::OnClickSelect);
    connect(mStart, &QPushButton::clicked, this, &UiFirmware::OnClickStart);
    connect(mSerialStart, &QPushButton::clicked, this, &UiFirmware::upgradeByUart);
    // STOP is handled by OnClickRefresh, which ends whichever route runs.
    connect(mStop, &QPushButton::clicked, this, &UiFirmware::OnClickRefresh);
}

void UiFirmware::Slot_ShowMonitorData(uint devId)
{
    mDeviceId = int(devId);
}

void UiFirmware::OnNewComPort(QString comPort)
{
    mComPort = comPort;
}

void UiFirmware::OnClickSelect()
{
    // Modal and on the stack, so both connections end when exec() returns; whichever overload the
    // dialog emits decides the file type.
    UiFirmwareUpdateDialog dialog(QStringLiteral("V1.0"));
    connect(&dialog, qOverload<QString, QByteArray>(&UiFirmwareUpdateDialog::confirmedPath), this,
            qOverload<QString, QByteArray>(&UiFirmware::OnConfirmPath));
    connect(&dialog,
            qOverload<QString, QStringList, uint, QByteArray>(&UiFirmwareUpdateDialog::confirmedPath), this,
            qOverload<QString, QStringList, uint, QByteArray>(&UiFirmware::OnConfirmPath));
    dialog.exec();
}

void UiFirmware::OnConfirmPath(QString path, QByteArray binData)
{
    mPath->setText(path);
    // Choosing a binary file leaves the S-record data in place, but mFileType now selects the
    // binary route only.
    mImage = binData;
    mFileType = FileType::Binary;
}

void UiFirmware::OnConfirmPath(QString path, QStringList s19Data, uint chkSum, QByteArray bootVersion)
{
    mPath->setText(path);
    mLines = s19Data;
    mCheckValue = chkSum;
    mVersion = bootVersion;
    mFileType = FileType::SRecord;
}

void UiFirmware::OnClickStart()
{
    if (refuseWhileBusy())
        return;
    mTrace->clear();
    switch (mFileType) {
    case FileType::Binary:
        // The boot version is read from the first BootVersionSize bytes, so a shorter image cannot
        // start.
        if (mImage.size() < FirmwareFile::BootVersionSize) {
            appendTrace(QStringLiteral("upgradeByCan_Bin: Please select a upgrade file first."));
            return;
        }
        // File type and size are already checked here, so a false result can only mean that no
        // battery is chosen.
        if (!readBootVersion()) {
            appendTrace(tr("Please choose a battery in the top bar first."));
            return;
        }
        // mRunning stays None until a matching answer starts the flash; mAwaitingBoot alone keeps
        // the page busy meanwhile, and the timer ends the wait with FAILED if no answer comes.
        mAwaitingBoot = true;
        mBootTimer.start();
        break;
    case FileType::SRecord:
        if (mDeviceId < 0) {
            appendTrace(tr("Please choose a battery in the top bar first."));
            return;
        }
        // S-record files are sent at once, with no boot version check.
        mCan->startRecordUpgrade(mLines, int(mCheckValue), mVersion);
        mRunning = Running::CanRecord;
        break;
    case FileType::None:
        appendTrace(QStringLiteral("upgradeByCan: Please select a upgrade file first."));
        return;
    }
    // Reached only when a route has started or is waiting for its boot answer; every refusal above
    // returns first.
    mProgress->setValue(0);
    showResult(tr("SENDING"), QStringLiteral("color:black;"));
}

void UiFirmware::OnClickReadBootVersion()
{
    if (!readBootVersion())
        appendTrace(QStringLiteral("OnClickReadBootVersion: Please select a bin upgrade file first."));
}

// Asks the battery for its boot version; the image upgrade starts when a
// matching answer comes. Needs a binary image that carries one.
bool UiFirmware::readBootVersion()
{
    if (mFileType != FileType::Binary || mImage.size() < FirmwareFile::BootVersionSize || mDeviceId < 0)
        return false;
    mImageBootVersion = mImage.left(FirmwareFile::BootVersionSize);
    // The CRC32 covers the whole image and is kept for startImageUpgrade once the answer matches.
    mImageCheckValue = Checksum::crc32(mImage);
    mCan->checkBootVersion(uchar(mDeviceId), mImageBootVersion);
    return true;
}

// Only an answer that START waits for starts the upgrade: one asked for by
// "Get Boot Version", or arriving after STOP, only shows the version.
void UiFirmware::OnUpdateBootVersion(QByteArray bootVersion)
{
    // Read and cleared first, so a second answer to the same query only shows the version.
    const bool started = mAwaitingBoot;
    mAwaitingBoot = false;
    if (started)
        mBootTimer.stop();
    // Compared byte by byte with the version of the image read last; a mismatch from "Get Boot
    // Version" only goes to the trace.
    if (bootVersion != mImageBootVersion) {
        appendTrace(tr("boot version not match: bord: %1; file: %2.")
                        .arg(FirmwareFile::text(bootVersion), FirmwareFile::text(mImageBootVersion)));
        if (started)
            showResult(tr("FAILED"), QStringLiteral("color:red;"));
        return;
    }
    if (!started) {
        appendTrace(tr("boot version: %1.").arg(FirmwareFile::text(bootVersion)));
        return;
    }
    // mDeviceId can have changed since the query; the flash goes to the battery chosen now.
    mCan->startImageUpgrade(uchar(mDeviceId), mImage, int(mImageCheckValue));
    mRunning = Running::CanImage;
}

// START ends in a result even when the battery never answers the query.
void UiFirmware::onBootVersionTimeout()
{
    // An answer that arrived in time has already cleared the flag, so a stale time-out does
    // nothing.
    if (!mAwaitingBoot)
        return;
    mAwaitingBoot = false;
    appendTrace(tr("no answer to the boot version query."));
    showResult(tr("FAILED"), QStringLiteral("color:red;"));
}

void UiFirmware::upgradeByUart()
{
    if (refuseWhileBusy())
        return;
    if (mComPort.isEmpty()) {
        appendTrace(QStringLiteral("UiFirmware::upgradeByUart: Please select a com port first."));
        return;
    }
    if (mFileType != FileType::Binary || mImage.isEmpty()) {
        appendTrace(QStringLiteral("UiFirmware::upgradeByUart: Please select a upgrade file first."));
        return;
    }
    mTrace->clear();
    mProgress->setValue(0);
    showResult(tr("SENDING"), QStringLiteral("color:black;"));
    mRunning = Running::Serial;
    // Queued, so startUpgrading runs on the worker thread with copies of the port and image; the
    // method is found by name at run time, so renaming it there breaks this call without a build
    // error.
    QMetaObject::invokeMethod(mUart, "startUpgrading", Qt::QueuedConnection, Q_ARG(QString, mComPort),
                              Q_ARG(QByteArray, mImage));
}

// Stops the upgrade that runs; a stopped upgrade is no success.
void UiFirmware::OnClickRefresh()
{
    // No route running and the S-record route both fall to the default, so STOP always tells the
    // CAN service to stop a record upgrade unless the serial or image route is running.
    switch (mRunning) {
    case Running::Serial:
        QMetaObject::invokeMethod(mUart, "stopUpgrading", Qt::QueuedConnection);
        break;
    case Running::CanImage:
        mCan->stopImageUpgrade();
        break;
    default:
        mCan->stopRecordUpgrade();
        break;
    }
    // Cancels any boot version query, including one from "Get Boot Version".
    mCan->cancelBootVersion();
    const bool wasRunning = mRunning != Running::None || mAwaitingBoot;
    mRunning = Running::None;
    mAwaitingBoot = false;
    mBootTimer.stop();
    mProgress->setValue(0);
    // STOP on an idle page only zeroes the progress and leaves the last result shown.
    if (wasRunning)
        showResult(tr("STOPPED"), QStringLiteral("color:#E6A23C;"));
}

void UiFirmware::OnClickIteratedStart() {}

bool UiFirmware::isBusy() const
{
    return mRunning != Running::None || mAwaitingBoot;
}

// One upgrade at a time: a second START would queue a second flash behind
// the running one, so it is refused and the running one's result stands.
bool UiFirmware::refuseWhileBusy()
{
    if (!isBusy())
        return false;
    appendTrace(tr("An upgrade is running: wait for its result or press STOP first."));
    return true;
}

void UiFirmware::OnNewData(QString data)
{
    appendTrace(data);
    LOG_DEBUG().noquote() << data;
}

void UiFirmware::OnNewState(QString state)
{
    appendTrace(state);
    LOG_WARN().noquote() << state;
}

void UiFirmware::OnUpgradeResult(bool success)
{
    // Drops results when nothing was started here or STOP came first, so a late finish does not
    // overwrite STOPPED.
    if (mRunning == Running::None)
        return;
    mRunning = Running::None;
    if (success) {
        showResult(tr("SUCCESS"), QString::fromLatin1(SuccessStyle));
        // Set to 100 on success whatever the last progress signal reported.
        mProgress->setValue(100);
    } else {
        showResult(tr("FAILED"), QStringLiteral("color:red;"));
    }
}

// Each frame is a line (a block) of its own, so the trace's bound on lines
// holds frames; a line break inside one block would let it grow unbounded.
void UiFirmware::OnNewBinData(QString data, bool isRecv)
{
    QTextCharFormat colour;
    colour.setForeground(QColor(isRecv ? QStringLiteral("#00FF00") : QStringLiteral("#0000FF")));
    QTextCursor cursor(mTrace->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(data, colour);
    cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
}

// Reads only what a user can see: the page shown and the bus open.
void UiFirmware::OnTimerTimeout()
{
    // Each read below keeps the field's old text when it does not return Success; bytes is reused
    // for all three reads.
    if (mDeviceId < 0 || !isVisible() || !mCan->isOpened())
        return;
    const uchar slave = uchar(mDeviceId);
    QByteArray bytes;
    if (mCan->readBatteryCode(slave, bytes) == CanService::Success)
        mSerialNumber->setText(FirmwareFile::text(bytes));
    if (mCan->readModelCode(slave, bytes) == CanService::Success)
        mModelNumber->setText(FirmwareFile::text(bytes));
    if (mCan->readFirmwareVersion(slave, bytes) == CanService::Success)
        mFirmwareVersion->setText(FirmwareFile::text(bytes));
}

void UiFirmware::appendTrace(const QString &text)
{
    // Moving to the end first keeps new lines at the bottom even after the user clicked into the
    // trace.
    mTrace->moveCursor(QTextCursor::End);
    mTrace->insertPlainText(text + QStringLiteral("\r\n"));
}

void UiFirmware::showResult(const QString &text, const QString &style)
{
    mResult->setText(text);
    // The style sheet is replaced, not merged, so each call must pass the whole style it needs.
    mResult->setStyleSheet(style);
}
