#pragma once

#include <QVector>
#include <QWidget>

class QLabel;
class QwtPlot;
class QwtPlotBarChart;
class QwtPlotMarker;
class SignalValues;

// The selected battery's 16 cell voltages and 8 temperatures as bars, the
// highest red, the lowest blue, with the spread written above each chart.
// It redraws when the catalogue has decoded that battery's cell or
// temperature frames.
class UiCellBalance : public QWidget
{
    Q_OBJECT
public:
    explicit UiCellBalance(SignalValues *values, QWidget *parent = nullptr);

    int battery() const { return mBattery; }
    QString cellSummary() const;
    QString temperatureSummary() const;
    // The bar heights, cells then sensors, as drawn.
    QVector<double> barValues() const;

public slots:
    void Slot_ShowMonitorData(uint devId);
    void refresh();

private slots:
    void OnFramesDecoded(const QVector<quint32> &ids);

private:
    struct Chart
    {
        QwtPlot *plot;
        QwtPlotBarChart *bars;    // every bar but the two marked ones
        QwtPlotBarChart *highest; // one bar each
        QwtPlotBarChart *lowest;
        QVector<QwtPlotMarker *> labels;
        QLabel *summary;
    };
    Chart buildChart(const QString &title, int count, const QString &namePattern);
    void showBars(Chart &chart, const QVector<double> &values, int highest, int lowest, int decimals,
                  double margin);

    SignalValues *mValues;
    int mBattery = 0;
    Chart mCells;
    Chart mTemperatures;
    QVector<double> mBarValues;
};
