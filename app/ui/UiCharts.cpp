/*
 * Builds the CHARTS page as two tabs: trends, where a signal chooser, a plot choice, a curve list
 * and a toolbar drive a UiChartPlots, and the cell-balance view. mCurves is the one list of
 * curves: every change goes through setCurves, which trims it, stores it in ChartSettings and then
 * applyCurves hands it to the plots and rebuilds the list widget in the same order. The window
 * combo, the stored window and the plots are kept in step by setWindowSeconds. The pause button's
 * text follows the plots' live state through heldChanged and OnClickPause.
 */
#include "ui/UiCharts.h"

#include "can/SignalValues.h"
#include "charts/ChartCsv.h"
#include "charts/SignalHistory.h"
#include "ui/UiCellBalance.h"
#include "ui/UiChartPlots.h"
#include "ui/UiSignalChooser.h"

#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {
const int ChooserWidth = 300;

// Marked only for extraction, translated by tr() when buildToolbar fills the combo; the order must
// match ChartSettings::windowChoices(), because a combo index is turned into seconds by position.
const char *const WindowTexts[] = {QT_TRANSLATE_NOOP("UiCharts", "1 min"),
                                   QT_TRANSLATE_NOOP("UiCharts", "10 min"),
                                   QT_TRANSLATE_NOOP("UiCharts", "1 h"), QT_TRANSLATE_NOOP("UiCharts", "8 h"),
                                   QT_TRANSLATE_NOOP("UiCharts", "24 h")};

QPushButton *toolButton(const QString &text, const QString &name, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(name);
    return button;
}
} // namespace

UiCharts::UiCharts(const AppConfig &config, SignalValues *values, QWidget *parent)
    : QWidget(parent), mSettings(config), mValues(values), mHistory(new SignalHistory(values, this)),
      mTabs(new QTabWidget(this)), mChooser(new UiSignalChooser(values->units(), this)),
      mPlots(new UiChartPlots(mHistory, values->units(), values->decimals(), this)),
      mCellBalance(new UiCellBalance(values, this)), mPlotChoice(new QComboBox(this)),
      mCurveList(new QListWidget(this)), mWindow(new QComboBox(this)),
      mPause(toolButton(tr("PAUSE"), QStringLiteral("ChartsPause"), this))
{
    mTabs->setObjectName(QStringLiteral("ChartsTabs"));
    mTabs->addTab(buildTrends(), tr("TRENDS"));
    mTabs->addTab(mCellBalance, tr("CELL BALANCE"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(mTabs);

    const int seconds = mSettings.windowSeconds();
    // Must come after buildTrends, which fills mWindow through buildToolbar; on an empty combo the
    // index would not hold.
    mWindow->setCurrentIndex(ChartSettings::windowChoices().indexOf(seconds));
    mPlots->setWindowSeconds(seconds);
    // Connected only after the stored window is shown, so setting the start index does not write
    // the setting back; an index outside the choices yields 0 from value(), which setWindowSeconds
    // ignores when 0 is not a choice.
    connect(mWindow, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            [this](int index) { setWindowSeconds(ChartSettings::windowChoices().value(index)); });
    mCurves = mSettings.curves();
    applyCurves();
}

QWidget *UiCharts::buildTrends()
{
    auto *trends = new QWidget(this);
    // Item i is plot i+1, so the combo's current index is the zero-based plot index that addCurve
    // takes.
    for (int plot = 1; plot <= ChartSettings::MaxPlots; ++plot)
        mPlotChoice->addItem(tr("Plot %1").arg(plot));
    mPlotChoice->setObjectName(QStringLiteral("ChartsPlotChoice"));
    mCurveList->setObjectName(QStringLiteral("ChartsCurves"));
    auto *add = toolButton(tr("ADD"), QStringLiteral("ChartsAdd"), trends);
    auto *remove = toolButton(tr("REMOVE"), QStringLiteral("ChartsRemove"), trends);
    auto *addRow = new QHBoxLayout;
    addRow->addWidget(mPlotChoice, 1);
    addRow->addWidget(add);

    auto *left = new QWidget(trends);
    left->setFixedWidth(ChooserWidth);
    auto *leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    // The chooser gets three shares of the spare height and the curve list one.
    leftLayout->addWidget(mChooser, 3);
    leftLayout->addLayout(addRow);
    leftLayout->addWidget(new QLabel(tr("Curves (at most 8)"), left));
    leftLayout->addWidget(mCurveList, 1);
    leftLayout->addWidget(remove);

    auto *hint = new QLabel(tr("Wheel: zoom   Left drag: zoom box   Right drag: pan"), trends);
    hint->setStyleSheet(QStringLiteral("QWidget{color:#808A87}"));
    auto *right = new QVBoxLayout;
    right->addWidget(buildToolbar());
    right->addWidget(mPlots, 1);
    right->addWidget(hint);
    auto *layout = new QHBoxLayout(trends);
    layout->addWidget(left);
    layout->addLayout(right, 1);

    connect(add, &QPushButton::clicked, this, &UiCharts::OnClickAdd);
    // Activating a signal in the chooser adds it just as ADD does, to the plot chosen in
    // mPlotChoice.
    connect(mChooser, &UiSignalChooser::signalActivated, this, &UiCharts::OnClickAdd);
    connect(remove, &QPushButton::clicked, this, &UiCharts::OnClickRemove);
    return trends;
}

QWidget *UiCharts::buildToolbar()
{
    auto *bar = new QWidget(this);
    for (const char *text : WindowTexts)
        mWindow->addItem(tr(text));
    mWindow->setObjectName(QStringLiteral("ChartsWindow"));
    auto *reset = toolButton(tr("RESET"), QStringLiteral("ChartsReset"), bar);
    auto *csv = toolButton(tr("EXPORT CSV"), QStringLiteral("ChartsExportCsv"), bar);
    auto *png = toolButton(tr("EXPORT PNG"), QStringLiteral("ChartsExportPng"), bar);

    auto *layout = new QHBoxLayout(bar);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new QLabel(tr("Window"), bar));
    layout->addWidget(mWindow);
    for (QPushButton *button : {mPause, reset, csv, png})
        layout->addWidget(button);
    layout->addStretch();

    connect(mPause, &QPushButton::clicked, this, &UiCharts::OnClickPause);
    connect(reset, &QPushButton::clicked, mPlots, &UiChartPlots::resetView);
    connect(mPlots, &UiChartPlots::heldChanged, this,
            [this](bool held) { mPause->setText(held || mPlots->isPaused() ? tr("RESUME") : tr("PAUSE")); });
    connect(csv, &QPushButton::clicked, this, &UiCharts::OnClickExportCsv);
    connect(png, &QPushButton::clicked, this, &UiCharts::OnClickExportPng);
    return bar;
}

void UiCharts::applyCurves()
{
    mPlots->setCurves(mCurves);
    // Rows are rebuilt in mCurves order, so a list row is also the index removeCurve takes.
    mCurveList->clear();
    // The plot is shown counting from 1, e.g. plot 0 reads "plot 1"; an unknown signal gets an
    // empty unit from value().
    for (const ChartCurve &curve : mCurves)
        mCurveList->addItem(tr("%1 - plot %2")
                                .arg(UiChartPlots::curveTitle(curve, mValues->units().value(curve.signal)))
                                .arg(curve.plot + 1));
}

QString UiCharts::addCurve(int plot)
{
    const int signal = mChooser->signal();
    if (signal < 0)
        return tr("Choose a signal first.");
    // Checked before the duplicate test, so a full set refuses even a duplicate with the count
    // message.
    if (mCurves.size() >= ChartSettings::MaxCurves)
        return tr("At most 8 curves can be shown.");
    const quint8 battery = quint8(mChooser->battery());
    // A curve is identified by battery and signal only: the same signal of the same battery is
    // refused even for another plot.
    for (const ChartCurve &curve : mCurves) {
        if (curve.battery == battery && curve.signal == signal)
            return tr("This curve is already shown.");
    }
    // The plot is clamped, e.g. 7 becomes MaxPlots - 1; returning an empty string means the curve
    // was added.
    setCurves(mCurves + QVector<ChartCurve>{{battery, signal, qBound(0, plot, ChartSettings::MaxPlots - 1)}});
    return QString();
}

void UiCharts::setCurves(const QVector<ChartCurve> &curves)
{
    // Keeps only the first MaxCurves entries, and it is this trimmed list that is stored and
    // shown.
    mCurves = curves.mid(0, ChartSettings::MaxCurves);
    mSettings.setCurves(mCurves);
    applyCurves();
}

void UiCharts::removeCurve(int index)
{
    // currentRow() is -1 when no row is selected, so REMOVE does nothing then.
    if (index < 0 || index >= mCurves.size())
        return;
    QVector<ChartCurve> curves = mCurves;
    curves.remove(index);
    setCurves(curves);
}

void UiCharts::setWindowSeconds(int seconds)
{
    const int index = ChartSettings::windowChoices().indexOf(seconds);
    // Seconds that are not one of the choices change nothing, neither the setting nor the plots.
    if (index < 0)
        return;
    mSettings.setWindowSeconds(seconds);
    // Skipped when the combo already shows it, e.g. when this call came from the combo's own
    // signal; otherwise setting the index re-enters here once and stops at this test.
    if (mWindow->currentIndex() != index)
        mWindow->setCurrentIndex(index);
    mPlots->setWindowSeconds(seconds);
    mPause->setText(tr("PAUSE"));
}

void UiCharts::OnClickAdd()
{
    const QString refusal = addCurve(mPlotChoice->currentIndex());
    if (!refusal.isEmpty())
        QMessageBox::information(this, tr("Info"), refusal, QMessageBox::Yes);
}

void UiCharts::OnClickRemove()
{
    removeCurve(mCurveList->currentRow());
}

void UiCharts::OnClickPause()
{
    // Not live means paused or held by a zoom or pan; either way the button goes back to live
    // through resetView, which also refits the value axes.
    const bool pause = mPlots->isLive();
    if (pause)
        mPlots->setPaused(true);
    else
        mPlots->resetView();
    mPause->setText(pause ? tr("RESUME") : tr("PAUSE"));
}

QString UiCharts::defaultExportName(const QString &suffix) const
{
    // The name carries the local time to the second, so two exports within one second propose the
    // same file.
    return QDir::home().filePath(
        QStringLiteral("chart_%1.%2")
            .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_hhmmss")), suffix));
}

int UiCharts::exportCsv(const QString &path) const
{
    // Exports only the range the plots show now, so a zoom or pan narrows the file too;
    // OnClickExportCsv treats any non-zero result as a failure.
    return ChartCsv::write(path, mPlots->csvColumns(), mPlots->fromMs(), mPlots->toMs());
}

bool UiCharts::exportPng(const QString &path) const
{
    // Saves the plots widget as it is drawn now, in the shown range.
    return mPlots->grab().save(path, "PNG");
}

void UiCharts::OnClickExportCsv()
{
    const QString path = QFileDialog::getSaveFileName(
        this, tr("Export CSV"), defaultExportName(QStringLiteral("csv")), QStringLiteral("CSV (*.csv)"));
    // An empty path means the dialog was cancelled, and nothing is written or reported.
    if (!path.isEmpty() && exportCsv(path) != 0)
        QMessageBox::warning(this, tr("Error"), tr("Failed to write %1.").arg(path), QMessageBox::Yes);
}

void UiCharts::OnClickExportPng()
{
    const QString path = QFileDialog::getSaveFileName(
        this, tr("Export PNG"), defaultExportName(QStringLiteral("png")), QStringLiteral("PNG (*.png)"));
    if (!path.isEmpty() && !exportPng(path))
        QMessageBox::warning(this, tr("Error"), tr("Failed to write %1.").arg(path), QMessageBox::Yes);
}

void UiCharts::showCellBalance()
{
    mTabs->setCurrentWidget(mCellBalance);
}

// Only the cell-balance tab follows the battery chosen in the top bar; the trends pick their
// battery per curve in the chooser.
void UiCharts::Slot_ShowMonitorData(uint devId)
{
    mCellBalance->Slot_ShowMonitorData(devId);
}
