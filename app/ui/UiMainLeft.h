#pragma once

#include <QFrame>
#include <QList>

class AppConfig;
class QButtonGroup;
class QComboBox;
class QPushButton;
class QVBoxLayout;

// The navigation column: page buttons under their categories, the CAN
// adapter type, and opening and closing of the CAN bus.
class UiMainLeft : public QFrame
{
    Q_OBJECT
public:
    enum Page
    {
        BaseInfo,
        ParallelInfo,
        HistoryData,
        LogsHistory,
        Parameter,
        Firmware,
        Manufacture,
        PageCount,
        // CHARTS, listed under GENERAL, shows stack page 8: page 7 is the
        // parameter page, which only a login shows.
        Charts = 8
    };

    // Reads "product" of config: MANUFACTURE is placed in production mode only.
    explicit UiMainLeft(const AppConfig &config, QWidget *parent = nullptr);

    // The VCI device type of an entry of the adapter list; 4 for no entry.
    static int deviceTypeForIndex(int index);
    // The look of OPEN CAN-BUS: red text while the bus is open.
    static QString openButtonStyleSheet(bool isOpen);
    // The look of a page button, marked (the page shown) or not.
    static QString pageButtonStyleSheet(bool marked);

    QPushButton *pageButton(int id) const;

signals:
    void changeStackWidget(int id);

public slots:
    void OnClickButton(int index);
    void Slot_openCanBusClicked();
    void Slot_closeCanBusClicked();

private:
    void addCategory(QVBoxLayout *layout, const QString &icon, int iconWidth, int iconHeight,
                     const QString &text, const QList<int> &pages);

    QButtonGroup *mButtonGroup;
    QComboBox *mCanType;
    QPushButton *mOpenCan;
    QPushButton *mCloseCan;
};
