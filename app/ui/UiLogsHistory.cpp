/*
 * Pages between two views of one battery's data, real-time recording and history events. The views
 * sit in a stacked layout between a "<" and a ">" button, with a page indicator below. Each button
 * jumps straight to page 0 or page 1 rather than stepping, and it sets the stack and the indicator
 * together so they stay in step. showMonitorData is relayed to both views, so each one hears which
 * battery to show whether or not it is visible.
 */
#include "ui/UiLogsHistory.h"

#include "ui/UiHistoryEvents.h"
#include "ui/UiPageIndicator.h"
#include "ui/UiRealTimeRecording.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace {
constexpr int PageCount = 2;
constexpr int RealTimePage = 0;
constexpr int EventsPage = 1;

// The object name picks the button's look from the application stylesheet, so these buttons share
// the look of every button with that name.
QPushButton *pageButton(const QString &text, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(QStringLiteral("ParameterNextButton"));
    return button;
}
} // namespace

UiLogsHistory::UiLogsHistory(QWidget *parent)
    : QWidget(parent), mRealTime(new UiRealTimeRecording(this)), mEvents(new UiHistoryEvents(this)),
      mStack(new QStackedLayout), mIndicator(new UiPageIndicator(PageCount, this))
{
    // The order of insertion sets the indices that RealTimePage and EventsPage refer to.
    mStack->addWidget(mRealTime);
    mStack->addWidget(mEvents);
    auto *preview = pageButton(QStringLiteral("<"), this);
    auto *next = pageButton(QStringLiteral(">"), this);
    auto *row = new QHBoxLayout;
    row->addWidget(preview);
    row->addLayout(mStack);
    row->addWidget(next);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addWidget(mIndicator);

    connect(preview, &QPushButton::clicked, this, &UiLogsHistory::OnClickPreview);
    connect(next, &QPushButton::clicked, this, &UiLogsHistory::OnClickNext);
    connect(this, &UiLogsHistory::showMonitorData, mRealTime, &UiRealTimeRecording::Slot_ShowMonitorData);
    connect(this, &UiLogsHistory::showMonitorData, mEvents, &UiHistoryEvents::Slot_ShowMonitorData);
}

void UiLogsHistory::OnClickPreview()
{
    mStack->setCurrentIndex(RealTimePage);
    mIndicator->setCurrentIndex(RealTimePage);
}

void UiLogsHistory::OnClickNext()
{
    mStack->setCurrentIndex(EventsPage);
    mIndicator->setCurrentIndex(EventsPage);
}
