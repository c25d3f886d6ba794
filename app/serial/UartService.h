#pragma once

#include <QByteArray>
#include <QObject>
#include <QSerialPort>
#include <QString>
#include <QTimer>

// Upgrades the battery's firmware over its service port with a binary image:
// asks for the boot loader at 9600 baud, switches to 115200, checks the boot
// loader's version against the image, sends the image in 248-byte packages
// (a start frame, data frames, an end frame), each acknowledged, and ends
// with the image's CRC. Lives in a worker thread of its own, stepped by a
// 5 ms timer; reached only by queued invocations of its slots.
//
// Images of one or two packages have no data frames: one package goes out
// as the start frame only, two as the start and the end frame. An empty
// image is refused without opening the port.
class UartService : public QObject
{
    Q_OBJECT
public:
    enum UpgradeState
    {
        USUS_IDLE = 0,
        USUS_REQUEST_UPGRADE = 1,
        USUS_CHECK_BOOT_VERSION = 2,
        USUS_PREPARE_UPGRADE = 3,
        USUS_SEND_START_FRAME = 4,
        USUS_SEND_FILE_DATA = 5,
        USUS_SEND_END_FRAME = 6,
        USUS_SEND_CRC = 7,
        USUS_MAX_STATE = 8,
    };
    Q_ENUM(UpgradeState)

    static constexpr int StepMs = 5;
    static constexpr int PackageSize = 248;
    static constexpr int BaudSwitchTicks = 200;
    static constexpr int TimeoutTicks = 4000;
    static constexpr int MaxRestarts = 5;

    explicit UartService(QObject *parent = nullptr);

    // One frame: 0xAA 0x55, address, 0x50, length, data, CRC-16/XMODEM of
    // 0x50, length and data (low byte first), 0x0D 0x0A.
    static QByteArray frame(quint8 address, const QByteArray &data);
    // Upper-case byte pairs, a line break after every 16th byte.
    static QString traceText(const QByteArray &bytes);
    // Tests step faster than the 5 ms of the protocol.
    void setStepInterval(int ms) { mTimer.setInterval(ms); }

signals:
    void newData(QString data);
    void newState(QString state);
    void upgradeProgress(int precent);
    void upgradeResult(bool success);

public slots:
    void startUpgrading(QString comPort, QByteArray binData);
    void stopUpgrading();

private slots:
    void OnReadyRead();
    void OnTimerTimeout();
    void onPortError(QSerialPort::SerialPortError error);

private:
    int init(const QString &portName);
    void closePort();
    void changeState(bool next);
    void moveTo(UpgradeState state);
    int changeSerialPortBaud(int baud);
    void sendRequest();
    void send(quint16 function, quint16 argument, const QByteArray &payload);
    QByteArray package(int number) const;
    void timeOut();
    void handleAnswer(const QByteArray &data);
    void packageAccepted();
    void fail();

    QString mPortName;
    QString mPortError; // of the last failed open
    QSerialPort *mPort = nullptr;
    QByteArray mBuffer;
    const quint8 mAddress = 0;
    QTimer mTimer;
    int mTicks = 0;
    QByteArray mImage;
    int mPackageCount = 0;
    int mLastPackageSize = 0;
    int mPackage = 1;
    QByteArray mBootVersion;
    quint16 mImageCrc = 0;
    UpgradeState mState = USUS_IDLE;
    int mRestarts = 0;
    bool mResult = false;
};
