#pragma once

#include <QTimer>
#include <QWidget>

class CanService;
class QLabel;
class QLineEdit;
class SignalValues;

// Production work on the battery chosen in the top bar: its address,
// battery and model codes, clock and energy history, with a PASS/NG tally.
// Input that no battery could take as typed (an address above 27, a code
// beyond 32 Latin-1 characters) is refused before anything is sent.
class UiManufacturing : public QWidget
{
    Q_OBJECT
public:
    static constexpr int MaxDeviceId = 27;
    static constexpr int CodeLength = 32;
    static constexpr int TimerInterval = 1000; // ms
    static constexpr int OfflineStatus = 3;

    // The program's page, on the CAN service and signal catalogue singletons.
    explicit UiManufacturing(QWidget *parent = nullptr);
    UiManufacturing(CanService *service, SignalValues *values, QWidget *parent = nullptr);

    static QString resultStyleSheet(bool pass);
    // A field whose content was refused.
    static QString refusedFieldStyleSheet();

    uint deviceId() const { return mDevId; }
    uint passCount() const { return mPassCount; }
    uint failedCount() const { return mFailedCount; }
    QLineEdit *deviceIdField() const { return mDeviceIdEdit; }
    QLineEdit *serialField() const { return mSerialEdit; }
    QLineEdit *modelField() const { return mModelEdit; }
    QLineEdit *timeField() const { return mTimeEdit; }
    QLabel *resultLabel() const { return mResult; }

public slots:
    void Slot_ShowMonitorData(uint devId);

private slots:
    void addPassCount();
    void addFailedCount();
    void clearCount();
    void OnClickWriteDeviceId();
    void OnClickIncreaseDeviceId();
    void OnClickReadSerial();
    void OnClickWriteSerial();
    void OnClickIncreaseSerial();
    void OnClickReadModel();
    void OnClickWriteModel();
    void OnClickReadTime();
    void OnClickSyncTime();
    void OnCheckSyncResult();
    void OnClickClearHistoryEnergy();

private:
    using CodeRead = int (CanService::*)(uchar, QByteArray &);
    using CodeWrite = int (CanService::*)(uchar, const QByteArray &);

    void buildLayout();
    void showResult(bool pass);
    void refuse(QLineEdit *field, const QString &line);
    void readCode(CodeRead read, QLineEdit *field, const char *failure);
    void writeCode(CodeWrite write, QLineEdit *field, const char *method, const char *failure);

    CanService *mService;
    SignalValues *mSignals;
    uint mDevId = 0;
    // Counts the changes of the chosen battery, so that an answer waited
    // for meanwhile is not shown under the new one.
    quint64 mEpoch = 0;
    uint mPassCount = 0;
    uint mFailedCount = 0;
    QLineEdit *mDeviceIdEdit;
    QLineEdit *mSerialEdit;
    QLineEdit *mModelEdit;
    QLineEdit *mTimeEdit;
    QLabel *mResult;
    QLabel *mPassLabel;
    QLabel *mFailedLabel;
    QTimer mTimer;
};
