#pragma once

#include "AppConfig.h"
#include "charts/ChartSettings.h"

#include <QWidget>

class QComboBox;
class QListWidget;
class QPushButton;
class QTabWidget;
class SignalHistory;
class SignalValues;
class UiCellBalance;
class UiChartPlots;
class UiSignalChooser;

// The CHARTS page: live trends of any broadcast signal of any battery (up
// to eight curves on up to four stacked plots) and the cell-balance view of
// the battery chosen in the top bar. The curves and the window are kept in
// config.txt. The page only draws: the history records the samples.
class UiCharts : public QWidget
{
    Q_OBJECT
public:
    explicit UiCharts(const AppConfig &config, SignalValues *values, QWidget *parent = nullptr);

    const QVector<ChartCurve> &curves() const { return mCurves; }
    UiChartPlots *plots() const { return mPlots; }
    UiCellBalance *cellBalance() const { return mCellBalance; }
    UiSignalChooser *chooser() const { return mChooser; }
    SignalHistory *history() const { return mHistory; }

    // Adds the chooser's signal of the chooser's battery to a plot (0..3);
    // an empty text, or why not (shown in a box by the button).
    QString addCurve(int plot);
    // Replaces every curve (at most 8 are taken) and keeps the choice.
    void setCurves(const QVector<ChartCurve> &curves);
    void removeCurve(int index);
    void setWindowSeconds(int seconds);
    // CsvFile's result for the visible range.
    int exportCsv(const QString &path) const;
    bool exportPng(const QString &path) const;
    void showCellBalance();

public slots:
    void Slot_ShowMonitorData(uint devId);

private slots:
    void OnClickAdd();
    void OnClickRemove();
    void OnClickPause();
    void OnClickExportCsv();
    void OnClickExportPng();

private:
    QWidget *buildTrends();
    QWidget *buildToolbar();
    void applyCurves();
    QString defaultExportName(const QString &suffix) const;

    ChartSettings mSettings;
    SignalValues *mValues;
    SignalHistory *mHistory;
    QVector<ChartCurve> mCurves;
    QTabWidget *mTabs;
    UiSignalChooser *mChooser;
    UiChartPlots *mPlots;
    UiCellBalance *mCellBalance;
    QComboBox *mPlotChoice;
    QListWidget *mCurveList;
    QComboBox *mWindow;
    QPushButton *mPause;
};
