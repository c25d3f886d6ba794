/*
 * Walks one main window through its pages and saves a grab of each to the output directory.
 * shootAll resizes the window to each size, clicks each listed page's button, scrolls to the top,
 * waits for a refresh and saves, adding a second picture scrolled to the end when the page
 * scrolls. It then shoots the history pages, the whole parallel grid, the parameter and
 * manufacturing pages after reads from the battery, and a separate alarm window. Any failed write
 * makes the result false without stopping later shots.
 */
#include "ScreenshotSession.h"

#include "history/HistoryEventModel.h"
#include "history/RealTimeRecordingTableModel.h"
#include "ui/MainWidger.h"
#include "ui/UiActiveEvent.h"
#include "ui/UiHistoryEvents.h"
#include "ui/UiLogsHistory.h"
#include "ui/UiMainLeft.h"
#include "ui/UiMainTop.h"
#include "ui/UiManufacturing.h"
#include "ui/UiParallelInfo.h"
#include "ui/UiParameter.h"
#include "ui/UiRealTimeRecording.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPixmap>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTextStream>

namespace {
struct Page
{
    int button; // of the navigation column
    const char *name;
};

// The pages worth a picture, shown as a click on their button would.
const Page Pages[] = {
    {UiMainLeft::BaseInfo, "base"},
    {UiMainLeft::ParallelInfo, "parallel"},
    {UiMainLeft::Parameter, "login"},
};

// Each listed page is shot at both sizes, larger first; the history and production shots use only
// the first.
const QSize Sizes[] = {{1641, 973}, {1347, 689}};

// Long enough for every page's 1000 ms refresh to have run.
const int RefreshWait = 1300;
} // namespace

ScreenshotSession::ScreenshotSession(const QString &language, const QDir &outputDir)
    : mLanguage(language), mOutputDir(outputDir)
{
}

void ScreenshotSession::settle(int milliseconds)
{
    QElapsedTimer elapsed;
    elapsed.start();
    // Waits a wall-clock time while the event loop runs, so timers and repaints happen; each pass
    // of the loop is capped at 50 ms.
    while (elapsed.elapsed() < milliseconds)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

bool ScreenshotSession::save(const QPixmap &picture, const QSize &size, const QString &page) const
{
    // For example, en, 1641, 973 and base give en-1641x973-base.png.
    const QString name =
        QStringLiteral("%1-%2x%3-%4.png").arg(mLanguage).arg(size.width()).arg(size.height()).arg(page);
    const QString path = mOutputDir.filePath(name);
    const bool saved = picture.save(path);
    QTextStream(stdout) << (saved ? "wrote " : "could not write ") << path << Qt::endl;
    return saved;
}

bool ScreenshotSession::shootAll(MainWidger &window, uint devId)
{
    bool ok = true;
    window.show();
    for (const QSize &size : Sizes) {
        window.resize(size);
        for (const Page &page : Pages) {
            window.left()->OnClickButton(page.button);
            // Only a direct child scroll area is taken: the window's own, not one inside a page.
            QScrollBar *scroll =
                window.findChild<QScrollArea *>(QString(), Qt::FindDirectChildrenOnly)->verticalScrollBar();
            // The reset is needed because the previous page or size may have left the area
            // scrolled to the end.
            scroll->setValue(0);
            settle(RefreshWait);
            // save comes before && ok, so every picture is written even after an earlier failure.
            ok = save(window.grab(), size, QLatin1String(page.name)) && ok;
            // A window smaller than its content scrolls: show the rest too.
            if (scroll->maximum() > 0) {
                scroll->setValue(scroll->maximum());
                // A quarter of the wait, 325 ms, is enough for the repaint.
                settle(RefreshWait / 4);
                ok = save(window.grab(), size, QLatin1String(page.name) + QStringLiteral("-end")) && ok;
            }
        }
    }
    ok = shootHistory(window) && ok;

    // The whole parallel grid, which the page shows a part of at a time.
    const auto *parallel = qobject_cast<UiParallelInfo *>(window.stack()->widget(MainWidger::ParallelInfo));
    // Grabbing the grid widget itself gives it at its full size, not just the part in view.
    const QPixmap grid = parallel->grid()->grab();
    ok = save(grid, grid.size(), QStringLiteral("parallel-all")) && ok;

    ok = shootProduction(window) && ok;

    // A standalone alarm window for devId, shot at its own size.
    UiActiveEvent alarms(devId, UiMainTop::levelSignals(), UiMainTop::flagSignals(), UiMainTop::alarmTexts());
    alarms.show();
    settle(RefreshWait);
    ok = save(alarms.grab(), alarms.size(), QStringLiteral("alarms")) && ok;
    alarms.hide();
    return ok;
}

// The parameter pages after READ ALL from the battery shown, first and last
// page, and the manufacturing page after reading the battery's codes.
bool ScreenshotSession::shootProduction(MainWidger &window)
{
    // The production pages are shot at the larger size only.
    const QSize size = Sizes[0];
    window.resize(size);
    window.SlotLogIn();
    auto *parameter = qobject_cast<UiParameter *>(window.stack()->widget(MainWidger::Parameter));
    parameter->OnClickReadAll();
    settle(RefreshWait);
    bool ok = save(window.grab(), size, QStringLiteral("parameter"));
    // Steps forward to the last page for the second shot, then back to page 0 afterwards.
    while (parameter->currentPage() < parameter->pageCount() - 1)
        parameter->OnClickNext();
    settle(RefreshWait);
    ok = save(window.grab(), size, QStringLiteral("parameter-last")) && ok;
    while (parameter->currentPage() > 0)
        parameter->OnClickPreview();

    window.left()->OnClickButton(UiMainLeft::Manufacture);
    QWidget *production = window.stack()->widget(MainWidger::Manufacturing);
    // These slots are called by name through Qt's meta-object system, before a wait for their
    // answers.
    QMetaObject::invokeMethod(production, "OnClickReadSerial");
    QMetaObject::invokeMethod(production, "OnClickReadModel");
    settle(RefreshWait);
    return save(window.grab(), size, QStringLiteral("manufacturing")) && ok;
}

namespace {
UiLogsHistory *logsHistory(MainWidger &window)
{
    return qobject_cast<UiLogsHistory *>(window.stack()->widget(MainWidger::LogsHistory));
}
} // namespace

void ScreenshotSession::startRecording(MainWidger &window)
{
    UiRealTimeRecording *recording = logsHistory(window)->realTimeRecording();
    // The recording's model is started for the device that its view shows.
    recording->model()->OnStartRecording(int(recording->deviceId()));
}

bool ScreenshotSession::shootHistory(MainWidger &window)
{
    const QSize size = Sizes[0];
    window.resize(size);
    window.left()->OnClickButton(UiMainLeft::HistoryData);
    settle(RefreshWait);
    bool ok = save(window.grab(), size, QStringLiteral("history-data"));

    UiLogsHistory *logs = logsHistory(window);
    window.left()->OnClickButton(UiMainLeft::LogsHistory);
    settle(RefreshWait);
    ok = save(window.grab(), size, QStringLiteral("history-realtime")) && ok;

    UiHistoryEvents *events = logs->historyEvents();
    // Switches the logs page to its event view, then starts reading events for that view's device.
    QMetaObject::invokeMethod(logs, "OnClickNext");
    events->model()->OnStartRecording(int(events->deviceId()));
    settle(RefreshWait);
    ok = save(window.grab(), size, QStringLiteral("history-events")) && ok;
    // Returns to the recording view, leaving the page as it was first shown.
    QMetaObject::invokeMethod(logs, "OnClickPreview");
    return ok;
}
