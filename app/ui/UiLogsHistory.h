#pragma once

#include <QWidget>

class QStackedLayout;
class UiHistoryEvents;
class UiPageIndicator;
class UiRealTimeRecording;

// Real-time recording and history events of the battery chosen in the top
// bar, as two sub-pages paged with "<" and ">".
class UiLogsHistory : public QWidget
{
    Q_OBJECT
public:
    explicit UiLogsHistory(QWidget *parent = nullptr);

    UiRealTimeRecording *realTimeRecording() const { return mRealTime; }
    UiHistoryEvents *historyEvents() const { return mEvents; }
    QStackedLayout *stack() const { return mStack; }
    UiPageIndicator *indicator() const { return mIndicator; }

signals:
    void showMonitorData(uint devId);

private slots:
    void OnClickPreview();
    void OnClickNext();

private:
    UiRealTimeRecording *mRealTime;
    UiHistoryEvents *mEvents;
    QStackedLayout *mStack;
    UiPageIndicator *mIndicator;
};
