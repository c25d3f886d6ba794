#pragma once

#include <QList>
#include <QWidget>

class QLabel;

// One battery module of the base page: its four cell voltages and two
// temperatures, titled "Module_m".
class UiBmuInfo : public QWidget
{
    Q_OBJECT
public:
    static constexpr int CellsPerModule = 4;
    static constexpr int TemperaturesPerModule = 2;

    explicit UiBmuInfo(int module, QWidget *parent = nullptr);

    QStringList voltageTexts() const;
    QStringList temperatureTexts() const;

public slots:
    void updateVoltageInfo(QStringList voltages);
    void updateTemperatureInfo(QStringList temperatures);

private:
    void addRow(int row, const QString &name, const QString &value, QList<QLabel *> &values);

    QList<QLabel *> mVoltages;
    QList<QLabel *> mTemperatures;
};
