#pragma once

#include <QByteArray>
#include <QStringList>
#include <QTimer>
#include <QWidget>

class CanService;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTextEdit;
class QThread;
class UartService;

// Upgrades the firmware of the battery chosen in the top bar, over CAN or
// the serial port chosen there, and shows its serial number, model number
// and firmware version. The serial service runs in a thread of its own.
class UiFirmware : public QWidget
{
    Q_OBJECT
public:
    enum class FileType
    {
        None,
        Binary,
        SRecord,
    };
    // How the running upgrade goes, so that STOP ends the right one.
    enum class Running
    {
        None,
        CanRecord,
        CanImage,
        Serial,
    };

    // Without a service the page uses the program's.
    explicit UiFirmware(QWidget *parent = nullptr, CanService *can = nullptr);
    ~UiFirmware() override;

    uint deviceId() const { return uint(mDeviceId); }
    QString comPort() const { return mComPort; }
    FileType fileType() const { return mFileType; }
    Running running() const { return mRunning; }
    // An upgrade runs, or START waits for the boot version answer.
    bool isBusy() const;
    UartService *uartService() const { return mUart; }

public slots:
    void Slot_ShowMonitorData(uint devId);
    void OnNewComPort(QString comPort);
    void OnClickReadBootVersion();
    void OnClickSelect();
    void OnConfirmPath(QString path, QByteArray binData);
    void OnConfirmPath(QString path, QStringList s19Data, uint chkSum, QByteArray bootVersion);
    void OnClickStart();
    void OnClickRefresh();
    void OnClickIteratedStart();
    void OnNewData(QString data);
    void OnNewState(QString state);
    void OnUpgradeResult(bool success);
    void OnNewBinData(QString data, bool isRecv);
    void OnTimerTimeout();
    void OnUpdateBootVersion(QByteArray bootVersion);
    // Starts the serial upgrade on the chosen COM port.
    void upgradeByUart();

private:
    QWidget *buildInfo();
    QWidget *buildControls();
    void connectServices();
    void appendTrace(const QString &text);
    void showResult(const QString &text, const QString &style);
    bool readBootVersion();
    void onBootVersionTimeout();
    bool refuseWhileBusy();

    CanService *mCan;
    QThread *mUartThread;
    UartService *mUart;
    int mDeviceId = -1;
    QString mComPort;
    FileType mFileType = FileType::None;
    Running mRunning = Running::None;
    QByteArray mImage;
    QStringList mLines;
    quint32 mCheckValue = 0;
    QByteArray mVersion;
    QByteArray mImageBootVersion;
    quint32 mImageCheckValue = 0;
    QTimer mRefreshTimer;
    // START with a binary image waits for the boot version answer.
    QTimer mBootTimer;
    bool mAwaitingBoot = false;

    QLineEdit *mSerialNumber;
    QLineEdit *mModelNumber;
    QLineEdit *mFirmwareVersion;
    QLabel *mResult;
    QTextEdit *mTrace;
    QLineEdit *mPath;
    QProgressBar *mProgress;
    QPushButton *mClear;
    QPushButton *mSelect;
    QPushButton *mStart;
    QPushButton *mBootVersion;
    QPushButton *mSerialStart;
    QPushButton *mStop;
};
