#pragma once

#include <QDialog>
#include <QList>
#include <QStringList>

class QLabel;
class QTimer;

// The active protections and alarms of one battery, refreshed every second.
class UiActiveEvent : public QDialog
{
    Q_OBJECT
public:
    static constexpr int TimerInterval = 1000; // ms

    // levelSignals and flagSignals are signal numbers; texts names the
    // level signals first, then the flag signals.
    UiActiveEvent(uint devId, const QList<int> &levelSignals, const QList<int> &flagSignals,
                  const QStringList &texts, QWidget *parent = nullptr);

    // Protections (level 2) and error flags in list order, a blank line,
    // then alarms (level 1).
    static QString listText(const QList<uint> &levels, const QList<uint> &flags, const QStringList &texts);

    QString text() const;

private slots:
    void OnTimerTimeout();

private:
    uint mDevId;
    QList<int> mLevelSignals;
    QList<int> mFlagSignals;
    QStringList mTexts;
    QLabel *mIdLabel;
    QLabel *mListLabel;
    QTimer *mTimer;
};
