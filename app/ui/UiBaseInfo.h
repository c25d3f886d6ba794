#pragma once

#include <QList>
#include <QWidget>

class QLabel;
class QTimer;
class QVBoxLayout;
class UiBmuInfo;
class UiKeyValue;
class UiRelayStatus;
class UiValuePair;

// Page 0: one battery in detail, polled from the signal catalogue every
// second once a battery has been chosen.
class UiBaseInfo : public QWidget
{
    Q_OBJECT
public:
    static constexpr int TimerInterval = 1000; // ms
    static constexpr int ModuleCount = 4;

    explicit UiBaseInfo(QWidget *parent = nullptr);

    // The base page's word for a battery status; current for a value that
    // is no status.
    static QString statusWord(int status, const QString &current);

    int deviceId() const { return mDevId; }

public slots:
    void Slot_ShowMonitorData(uint devId);

private slots:
    void OnTimerTimeout();

private:
    enum ValueLabel
    {
        Soc,
        Voltage,
        Current,
        Power,
        Energy,
        Health,
        ValueLabelCount
    };

    QLabel *makeValueLabel(ValueLabel which);
    static QString valueLabelSheet(ValueLabel which);
    QVBoxLayout *buildLeftColumn();
    QVBoxLayout *buildRightColumn();
    void refreshMainValues();
    void refreshExtremes();
    void refreshModules();
    void refreshRelays();
    QVariant value(int index) const;

    UiKeyValue *mStatus;
    QList<QLabel *> mValueLabels;
    UiValuePair *mMaxCellVolt;
    UiValuePair *mMinCellVolt;
    UiValuePair *mMaxTemp;
    UiValuePair *mMinTemp;
    QList<UiBmuInfo *> mModules;
    QList<UiRelayStatus *> mRelays;
    QTimer *mTimer;
    int mDevId = -1;
};
