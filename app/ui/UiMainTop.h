#pragma once

#include <QList>
#include <QStringList>
#include <QWidget>

class QComboBox;
class QLabel;
class QPushButton;
class QTimer;

// The top bar: home and lock buttons, serial-port and battery choice,
// protection and alarm counters, date and clock.
class UiMainTop : public QWidget
{
    Q_OBJECT
public:
    static constexpr int TimerInterval = 1000; // ms

    explicit UiMainTop(QWidget *parent = nullptr);

    // Fault-level signals, then fault-flag signals, in the order of
    // alarmTexts().
    static const QList<int> &levelSignals();
    static const QList<int> &flagSignals();
    static QStringList alarmTexts();

    // Level signals at 2 plus flag signals at 1 of a battery.
    static int protectionCount(uint devId);
    // Level signals at 1 of a battery.
    static int alarmCount(uint devId);

    // The battery chosen, as its id; 0 while none has been heard.
    uint currentBatteryId() const;

signals:
    void homeClicked();
    void loginClicked();
    void Sig_SetCurrentBmsId(uint iBmsId);
    void comPortChanged(QString portName);

public slots:
    void OnNewDeviceId(uchar devId);
    void updateProtect();
    void updateAlarm();
    void Slot_batteryIdChanged(int iIdx);

private slots:
    void OnTimerTimeout();
    void OnShowActiveAlarm();

private:
    QWidget *buildCounters();
    QWidget *buildClock();
    void refreshSerialPorts();

    QPushButton *mHome;
    QPushButton *mLock;
    QComboBox *mComPorts;
    QComboBox *mBatteries;
    QPushButton *mProtect;
    QPushButton *mAlarm;
    QLabel *mDate;
    QLabel *mTime;
    QTimer *mTimer;
    int mAnnouncedId = -1;
};
