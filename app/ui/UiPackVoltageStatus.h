#pragma once

#include <QWidget>

class QLabel;

// One battery of the parallel page: its id, picture, voltage and status.
class UiPackVoltageStatus : public QWidget
{
    Q_OBJECT
public:
    static constexpr int Width = 160;
    static constexpr int Height = 360;
    static constexpr int TextHeight = 30;
    static constexpr int Spacing = 4;

    explicit UiPackVoltageStatus(int devId, QWidget *parent = nullptr);

    // The parallel page's word for a battery status; current for a value
    // that is no status.
    static QString statusWord(int status, const QString &current);

    QString voltageText() const;
    QString statusText() const;

public slots:
    void setVoltageStatus(float voltage, int status);

private:
    QLabel *mVoltage;
    QLabel *mStatus;
};
