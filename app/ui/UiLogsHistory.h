#pragma once

#include <QWidget>

// The event history read out of the battery chosen in the top bar; the
// choice reaches its parts through showMonitorData.
class UiLogsHistory : public QWidget
{
    Q_OBJECT
public:
    explicit UiLogsHistory(QWidget *parent = nullptr);

signals:
    void showMonitorData(uint devId);
};
