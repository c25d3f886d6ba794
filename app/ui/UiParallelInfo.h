#pragma once

#include <QList>
#include <QWidget>

class QTimer;
class UiPackVoltageStatus;

// Page 1: every battery side by side with its voltage and status.
class UiParallelInfo : public QWidget
{
    Q_OBJECT
public:
    static constexpr int TimerInterval = 1000; // ms
    static constexpr int PacksPerRow = 5;

    explicit UiParallelInfo(QWidget *parent = nullptr);

    const QList<UiPackVoltageStatus *> &packs() const { return mPacks; }
    // The grid of packs and row legends, for pictures of the whole page.
    QWidget *grid() const { return mGrid; }

public slots:
    void Slot_ShowMonitorData();

private:
    QWidget *makeRowLegend();

    QList<UiPackVoltageStatus *> mPacks;
    QWidget *mGrid;
    QTimer *mTimer;
};
