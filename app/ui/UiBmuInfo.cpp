/*
 * Draws one module's cell voltages and temperatures as name and value label pairs in a grid, with
 * a title underneath. The constructor lays out the rows through addRow, which appends each value
 * label to the list it is given, so mVoltages and mTemperatures stay in row order. The update
 * slots rewrite those labels, and the Texts getters read them back.
 */
#include "ui/UiBmuInfo.h"

#include <QGridLayout>
#include <QLabel>

namespace {
const int NameValuePoints = 11;
const int TitlePoints = 10;
const int EmptyRow = 6;
const int EmptyRowHeight = 8;
const int TitleRow = 7;

QFont yaHei(int points)
{
    return QFont(QStringLiteral("Microsoft YaHei"), points);
}

QStringList labelTexts(const QList<QLabel *> &labels)
{
    QStringList texts;
    for (const QLabel *label : labels)
        texts << label->text();
    return texts;
}
} // namespace

UiBmuInfo::UiBmuInfo(int module, QWidget *parent) : QWidget(parent)
{
    auto *grid = new QGridLayout(this);
    for (int k = 0; k < CellsPerModule; ++k) {
        // Cell numbers run on across modules, so module 2 gets cells 5 to 8.
        const int cell = CellsPerModule * (module - 1) + k + 1;
        // Single-digit numbers get a leading 0: cell 3 becomes Cell_03, while cell 12 stays
        // Cell_12.
        const QString name = cell <= 9 ? tr("Cell_0%1").arg(cell) : tr("Cell_%1").arg(cell);
        addRow(k, name, QStringLiteral("--mV"), mVoltages);
    }
    for (int k = 0; k < TemperaturesPerModule; ++k) {
        const int sensor = TemperaturesPerModule * (module - 1) + k + 1;
        // Temperature rows follow the cell rows, at rows 4 and 5, and sensor numbers run on across
        // modules the same way.
        addRow(CellsPerModule + k, tr("Temp_%1").arg(sensor), QStringLiteral("--"), mTemperatures);
    }
    // Rows 0 to 5 hold the entries, row 6 is kept empty as a gap, and the title spans both columns
    // in row 7.
    grid->setRowMinimumHeight(EmptyRow, EmptyRowHeight);

    auto *title = new QLabel(tr("Module_%1").arg(module), this);
    title->setFont(yaHei(TitlePoints));
    title->setStyleSheet(QStringLiteral("QWidget{color:#FFC125}"));
    title->setAlignment(Qt::AlignCenter);
    grid->addWidget(title, TitleRow, 0, 1, 2);
}

void UiBmuInfo::addRow(int row, const QString &name, const QString &value, QList<QLabel *> &values)
{
    // Relies on the constructor having already set a QGridLayout on this widget.
    auto *grid = static_cast<QGridLayout *>(layout());
    auto *nameLabel = new QLabel(name, this);
    nameLabel->setFont(yaHei(NameValuePoints));
    nameLabel->setAlignment(Qt::AlignCenter);
    nameLabel->setStyleSheet(QStringLiteral("QWidget{color:#808A87}"));
    auto *valueLabel = new QLabel(value, this);
    valueLabel->setFont(yaHei(NameValuePoints));
    valueLabel->setStyleSheet(QStringLiteral("QWidget{color:#3CC472}"));
    grid->addWidget(nameLabel, row, 0);
    grid->addWidget(valueLabel, row, 1);
    values << valueLabel;
}

QStringList UiBmuInfo::voltageTexts() const
{
    return labelTexts(mVoltages);
}

QStringList UiBmuInfo::temperatureTexts() const
{
    return labelTexts(mTemperatures);
}

void UiBmuInfo::updateVoltageInfo(QStringList voltages)
{
    // Only the shorter of the two lists is written; extra labels or extra values are left alone.
    for (int k = 0; k < mVoltages.size() && k < voltages.size(); ++k)
        mVoltages[k]->setText(tr("%1V").arg(voltages.at(k)));
}

void UiBmuInfo::updateTemperatureInfo(QStringList temperatures)
{
    for (int k = 0; k < mTemperatures.size() && k < temperatures.size(); ++k)
        mTemperatures[k]->setText(tr("%1℃").arg(temperatures.at(k)));
}
