/*
 * Builds the main window: a scrollable content widget with the logo and top bar above the
 * navigation column and a stack of nine pages. It wires the navigation to the stack and the top
 * bar's Sig_SetCurrentBmsId to the pages, and it sizes the window to the primary screen. Accepting
 * the close stops the CAN service and the serial worker, and destroying the window exits the
 * process.
 */
#include "ui/MainWidger.h"

#include "AppConfig.h"
#include "can/CanService.h"
#include "can/SignalValues.h"
#include "logging/Log.h"
#include "ui/UiBaseInfo.h"
#include "ui/UiCharts.h"
#include "ui/UiFirmware.h"
#include "ui/UiHistoryData.h"
#include "ui/UiLine.h"
#include "ui/UiLogin.h"
#include "ui/UiLogo.h"
#include "ui/UiLogsHistory.h"
#include "ui/UiMainLeft.h"
#include "ui/UiMainTop.h"
#include "ui/UiManufacturing.h"
#include "ui/UiParallelInfo.h"
#include "ui/UiParameter.h"
#include "ui/WindowSize.h"

#include <QCloseEvent>
#include <QEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <cstdlib>

namespace {
const int LogoWidth = 200;
const int LogoHeight = 80;
const int NavigationWidth = 200;

} // namespace

// Delegates to the main constructor with a default-constructed AppConfig.
MainWidger::MainWidger(QWidget *parent) : MainWidger(AppConfig(), parent) {}

MainWidger::MainWidger(const AppConfig &config, QWidget *parent)
    : QWidget(parent), mTop(new UiMainTop), mLeft(new UiMainLeft(config)), mStack(new QStackedWidget),
      mBaseInfo(new UiBaseInfo), mParallelInfo(new UiParallelInfo), mHistoryData(new UiHistoryData),
      mLogsHistory(new UiLogsHistory), mParameter(new UiParameter(config)), mLogin(new UiLogin),
      mFirmware(new UiFirmware), mManufacturing(new UiManufacturing),
      mCharts(new UiCharts(config, SignalValues::instance()))
{
    setWindowTitle(config.windowTitle());
    // The pages are created without parents and become children of the stack when added. The add
    // order must match the Page enum, because SlotLogIn, OnClickHome and OnClickLock pass Page
    // values as stack indexes.
    for (QWidget *page : {static_cast<QWidget *>(mBaseInfo), static_cast<QWidget *>(mParallelInfo),
                          static_cast<QWidget *>(mHistoryData), static_cast<QWidget *>(mLogsHistory),
                          static_cast<QWidget *>(mLogin), static_cast<QWidget *>(mFirmware),
                          static_cast<QWidget *>(mManufacturing), static_cast<QWidget *>(mParameter),
                          static_cast<QWidget *>(mCharts)})
        mStack->addWidget(page);
    buildLayout();
    connectPages();
    // Sizing runs last, once the layout and connections exist.
    fitToScreen();
}

MainWidger::~MainWidger()
{
    // The singletons and worker threads are not torn down one by one; a
    // normal process exit ends them all.
    std::exit(0);
}

void MainWidger::buildLayout()
{
    // Everything sits in one widget inside a resizable scroll area, so a window smaller than the
    // content scrolls instead of squeezing it. The outer layout has no margins, so the scroll area
    // fills the window.
    auto *content = new QWidget;
    auto *logo = new UiLogo(content);
    logo->setFixedSize(LogoWidth, LogoHeight);
    auto *firstRow = new QHBoxLayout;
    firstRow->addWidget(logo);
    firstRow->addWidget(UiLine::vertical(content));
    firstRow->addSpacing(50);
    firstRow->addWidget(mTop);

    mLeft->setFixedWidth(NavigationWidth);
    auto *secondRow = new QHBoxLayout;
    secondRow->addWidget(mLeft);
    secondRow->addWidget(UiLine::vertical(content));
    secondRow->addWidget(mStack);
    secondRow->addSpacing(5);

    auto *rows = new QVBoxLayout(content);
    rows->addLayout(firstRow);
    rows->addWidget(UiLine::horizontal(content));
    rows->addLayout(secondRow);

    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setWidget(content);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);
}

void MainWidger::connectPages()
{
    // The value the navigation column emits is used directly as the stack index.
    connect(mLeft, &UiMainLeft::changeStackWidget, mStack, &QStackedWidget::setCurrentIndex);
    connect(mTop, &UiMainTop::homeClicked, this, &MainWidger::OnClickHome);
    connect(mTop, &UiMainTop::loginClicked, this, &MainWidger::OnClickLock);
    connect(mTop, &UiMainTop::comPortChanged, mFirmware, &UiFirmware::OnNewComPort);
    connect(mLogin, &UiLogin::userLogin, this, &MainWidger::SlotLogIn);
    // Sig_SetCurrentBmsId fans out to seven pages; ParallelInfo and Login get no connection here.
    connect(mTop, &UiMainTop::Sig_SetCurrentBmsId, mBaseInfo, &UiBaseInfo::Slot_ShowMonitorData);
    connect(mTop, &UiMainTop::Sig_SetCurrentBmsId, mParameter, &UiParameter::Slot_ShowMonitorData);
    connect(mTop, &UiMainTop::Sig_SetCurrentBmsId, mHistoryData, &UiHistoryData::Slot_ShowMonitorData);
    connect(mTop, &UiMainTop::Sig_SetCurrentBmsId, mFirmware, &UiFirmware::Slot_ShowMonitorData);
    connect(mTop, &UiMainTop::Sig_SetCurrentBmsId, mManufacturing, &UiManufacturing::Slot_ShowMonitorData);
    connect(mTop, &UiMainTop::Sig_SetCurrentBmsId, mLogsHistory, &UiLogsHistory::showMonitorData);
    connect(mTop, &UiMainTop::Sig_SetCurrentBmsId, mCharts, &UiCharts::Slot_ShowMonitorData);
}

void MainWidger::fitToScreen()
{
    // Without a primary screen the window keeps its size; otherwise WindowSize::forAvailable picks
    // a size from the available area.
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (screen != nullptr)
        resize(WindowSize::forAvailable(screen->availableGeometry().size()));
}

void MainWidger::SlotLogIn()
{
    // Reached through UiLogin::userLogin; this moves on to the Parameter page.
    mStack->setCurrentIndex(Parameter);
}

void MainWidger::OnClickHome()
{
    // Shows the base page and marks its button in the navigation column to match.
    mStack->setCurrentIndex(BaseInfo);
    mLeft->OnClickButton(UiMainLeft::BaseInfo);
}

void MainWidger::OnClickLock()
{
    // Shows the Login page while marking the Parameter button; after userLogin, SlotLogIn shows
    // Parameter.
    mStack->setCurrentIndex(Login);
    mLeft->OnClickButton(UiMainLeft::Parameter);
}

void MainWidger::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // On maximising, the window takes the screen-fitted size in place of the size maximising gave
    // it.
    if (event->type() == QEvent::WindowStateChange && isMaximized())
        fitToScreen();
}

// Once the close is accepted the event loops that requests and bulk
// operations wait in are ended by the application's quit; whatever waits
// must end and send nothing more before the workers and the adapter stop.
void MainWidger::closeEvent(QCloseEvent *event)
{
    // QWidget's default handler accepts the event; shutDown runs only if the event is still
    // accepted afterwards.
    QWidget::closeEvent(event);
    if (event->isAccepted())
        shutDown();
}

void MainWidger::shutDown()
{
    LOG_INFO() << "MainWidger::shutDown: window closed, stopping every request and worker.";
    // The CAN service is shut down before the firmware page's serial worker.
    CanService::instance()->shutDown();
    mFirmware->stopSerialWorker();
    LOG_INFO() << "main: application exit.";
}

void MainWidger::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // A size outside WindowSize's limits is corrected at once; the new resize raises another
    // resize event, which goes through the same check.
    const QSize limited = WindowSize::clamped(event->size());
    if (limited != event->size())
        resize(limited);
}
