#pragma once

#include <QWidget>

class AppConfig;
class QStackedWidget;
class UiBaseInfo;
class UiCharts;
class UiFirmware;
class UiHistoryData;
class UiLogin;
class UiLogsHistory;
class UiMainLeft;
class UiMainTop;
class UiManufacturing;
class UiParallelInfo;
class UiParameter;

// The program's only top-level window: logo and top bar, navigation column
// and the stack of pages. Its destruction ends the process.
class MainWidger : public QWidget
{
    Q_OBJECT
public:
    // Stack indexes of the pages.
    enum Page
    {
        BaseInfo,
        ParallelInfo,
        HistoryData,
        LogsHistory,
        Login,
        Firmware,
        Manufacturing,
        Parameter,
        Charts
    };

    explicit MainWidger(QWidget *parent = nullptr);
    // config: the config.txt to read "title" and "product" from.
    explicit MainWidger(const AppConfig &config, QWidget *parent = nullptr);
    ~MainWidger() override;

    UiMainTop *top() const { return mTop; }
    UiMainLeft *left() const { return mLeft; }
    QStackedWidget *stack() const { return mStack; }

public slots:
    void SlotLogIn();
    void OnClickHome();
    void OnClickLock();

protected:
    void changeEvent(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void buildLayout();
    void connectPages();
    void fitToScreen();
    void shutDown();

    UiMainTop *mTop;
    UiMainLeft *mLeft;
    QStackedWidget *mStack;
    UiBaseInfo *mBaseInfo;
    UiParallelInfo *mParallelInfo;
    UiHistoryData *mHistoryData;
    UiLogsHistory *mLogsHistory;
    UiParameter *mParameter;
    UiLogin *mLogin;
    UiFirmware *mFirmware;
    UiManufacturing *mManufacturing;
    UiCharts *mCharts;
};
