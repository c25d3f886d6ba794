#pragma once

#include "can/ThresholdSetting.h"
#include "can/ThresholdSettingItem.h"

#include <QList>
#include <QTimer>
#include <QWidget>

class AppConfig;
class CanService;
class QPushButton;
class QStackedLayout;
class SignalValues;
class UiPageIndicator;
class UiParamSetting;
class UiRelayControls;

// The threshold parameters of the battery chosen in the top bar, four group
// boxes per page, and the hand control of its relays; reached only through
// the login page. All traffic goes through the CAN service, whose requests
// wait in nested event loops: results that come back after the user chose
// another battery are dropped, and READ ALL and WRITE ALL stop there.
class UiParameter : public QWidget
{
    Q_OBJECT
public:
    static constexpr int GroupCount = 13;
    static constexpr int ItemLimit = 81;
    static constexpr int BoxesPerPage = 4;
    static constexpr int Attempts = 3;
    static constexpr int TimerInterval = 1000; // ms

    // The program's page: "product" from config, the CAN service and signal
    // catalogue singletons, setting/threshold.cfg.
    explicit UiParameter(const AppConfig &config, QWidget *parent = nullptr);
    UiParameter(bool productMode, CanService *service, SignalValues *values, const QString &cataloguePath,
                QWidget *parent = nullptr);

    // READ ALL's style sheet with that text colour (#606060 normal).
    static QString readAllStyleSheet(const QString &colour);
    static QString writeAllStyleSheet(const QString &colour);

    uint deviceId() const { return mDevId; }
    const QList<UiParamSetting *> &settings() const { return mSettings; }
    UiRelayControls *relayControls() const { return mRelays; }
    UiPageIndicator *pageIndicator() const { return mIndicator; }
    QStackedLayout *pages() const { return mStack; }
    int currentPage() const { return mCurrentPage; }
    int pageCount() const { return mPageCount; }
    bool isBusy() const { return mBulkRunning; }
    // The page's own catalogue, the one its fields are built from.
    const ThresholdSetting &thresholds() const { return mThresholds; }

public slots:
    void Slot_ShowMonitorData(uint devId);
    void OnTimerTimeout();
    void OnClickReadAll();
    void OnClickRecoverDefault();
    void OnClickWriteAll();
    void OnReadItem(ThresholdSettingItem item);
    void OnWriteItem(ThresholdSettingItem item, int value);
    void OnControlRelay(int relayType);
    void OnClickPreview();
    void OnClickNext();

private:
    // One value field: its group box and position there.
    struct Field
    {
        UiParamSetting *setting = nullptr;
        int position = -1;
    };

    void buildPages();
    void buildLayout(bool productMode);
    QPushButton *makeButton(const QString &text, const char *objectName);
    // The fields of the groups that READ ALL, WRITE ALL and RECOVER DEFAULT
    // walk: groups 0, 1, ... up to the first one without items.
    QList<Field> bulkFields() const;
    Field locate(const ThresholdSettingItem &item) const;
    void showPage(int page);
    void neutraliseFields();
    void refreshRelays(const int signalOfRelay[]);
    bool batteryChanged(quint64 epoch) const { return epoch != mEpoch; }

    ThresholdSetting mThresholds;
    CanService *mService;
    SignalValues *mSignals;
    uint mDevId = 0;
    // Counts the changes of the chosen battery; a request compares it before
    // and after its wait.
    quint64 mEpoch = 0;
    bool mBulkRunning = false;
    QStackedLayout *mStack = nullptr;
    QList<UiParamSetting *> mSettings;
    UiRelayControls *mRelays = nullptr;
    QPushButton *mReadAll = nullptr;
    QPushButton *mRecoverDefault = nullptr;
    QPushButton *mWriteAll = nullptr;
    QPushButton *mPreview = nullptr;
    QPushButton *mNext = nullptr;
    UiPageIndicator *mIndicator = nullptr;
    int mCurrentPage = 0;
    int mPageCount = 0;
    QTimer mTimer;
};
