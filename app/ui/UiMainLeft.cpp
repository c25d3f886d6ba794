/*
 * Builds the navigation column: page buttons grouped under category headings, an adapter-type
 * list, and buttons that open and close the CAN bus through the shared CanService. All page
 * buttons share one QButtonGroup whose ids are the stack pages they show. A click emits
 * changeStackWidget with that id and restyles every button so only the clicked one is marked.
 * Opening uses the chosen adapter's device type with fixed bus settings, and the open button's red
 * text then follows the bus state.
 */
#include "ui/UiMainLeft.h"

#include "AppConfig.h"
#include "can/CanService.h"
#include "logging/Log.h"
#include "ui/UiLeftTreeCategory.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include <iterator>

namespace {
// Pairs the name shown in the list with the device type passed to initService.
struct Adapter
{
    const char *name;
    int deviceType;
};

// The adapter families the column offers, with their VCI device types.
const Adapter Adapters[] = {{"DUOBUS1", 3}, {"DUOBUS2", 4}, {"DUOBUS_E", 20}, {"DUOBUS_2E", 21}};
// The second entry is chosen at start; its type, 4, equals DefaultDeviceType, so the fallback and
// the initial choice open the same adapter.
const int DefaultAdapterIndex = 1;
const int DefaultDeviceType = 4;

// Fixed bus settings passed on every open: index 0, extended frames, channel 0, 250 kbps.
const int CanIndex = 0;
const bool ExtendedFrames = true;
const int CanChannel = 0;
const int BaudKbps = 250;

// Indexed by Page value, so the order must match the enum from BaseInfo to Manufacture; the texts
// are marked for translation here and translated by tr() at construction.
const char *const PageTexts[UiMainLeft::PageCount] = {
    QT_TRANSLATE_NOOP("UiMainLeft", "BASE INFO"),    QT_TRANSLATE_NOOP("UiMainLeft", "PARALLEL INFO"),
    QT_TRANSLATE_NOOP("UiMainLeft", "HISTORY DATA"), QT_TRANSLATE_NOOP("UiMainLeft", "LOGS HISTORY"),
    QT_TRANSLATE_NOOP("UiMainLeft", "PARAMETER"),    QT_TRANSLATE_NOOP("UiMainLeft", "FIRMWARE"),
    QT_TRANSLATE_NOOP("UiMainLeft", "MANUFACTURE")};
} // namespace

UiMainLeft::UiMainLeft(const AppConfig &config, QWidget *parent)
    : QFrame(parent), mButtonGroup(new QButtonGroup(this)), mCanType(new QComboBox(this)),
      mOpenCan(new QPushButton(tr("OPEN CAN-BUS"), this)),
      mCloseCan(new QPushButton(tr("CLOSE CAN-BUS"), this))
{
    // Ids 0 to 6 equal the page numbers; CHARTS is added next with id 8, and no button holds id 7.
    for (int id = 0; id < PageCount; ++id)
        mButtonGroup->addButton(new QPushButton(tr(PageTexts[id]), this), id);
    mButtonGroup->addButton(new QPushButton(tr("CHARTS"), this), Charts);
    // Only the BASE INFO button receives this object name.
    pageButton(BaseInfo)->setObjectName(QStringLiteral("MainLeftButton"));

    auto *layout = new QVBoxLayout(this);
    // Buttons appear in the listed order, so CHARTS is shown under GENERAL after PARALLEL INFO
    // despite its id of 8; the two numbers are the icon's width and height in pixels.
    addCategory(layout, QStringLiteral("general"), 25, 41, tr("GENERAL"), {BaseInfo, ParallelInfo, Charts});
    addCategory(layout, QStringLiteral("history"), 41, 34, tr("HISTORY"), {HistoryData, LogsHistory});
    if (config.isProductMode())
        addCategory(layout, QStringLiteral("settings"), 40, 39, tr("SETTINGS"),
                    {Parameter, Firmware, Manufacture});
    else {
        addCategory(layout, QStringLiteral("settings"), 40, 39, tr("SETTINGS"), {Parameter, Firmware});
        // The hidden button stays in the group, so OnClickButton still restyles it and id 6 keeps
        // a button, just not a visible one.
        pageButton(Manufacture)->hide();
    }
    layout->addStretch();

    auto *typeLabel = new QLabel(tr("TYPE"), this);
    typeLabel->setObjectName(QStringLiteral("MainLeftCanTypeLabel"));
    mCanType->setObjectName(QStringLiteral("MainLeftCanTypeCombox"));
    for (const Adapter &adapter : Adapters)
        mCanType->addItem(QLatin1String(adapter.name));
    mCanType->setCurrentIndex(DefaultAdapterIndex);
    layout->addWidget(typeLabel);
    layout->addWidget(mCanType);
    mOpenCan->setObjectName(QStringLiteral("MainLeftOpenCan"));
    mOpenCan->setStyleSheet(openButtonStyleSheet(false));
    mCloseCan->setObjectName(QStringLiteral("MainLeftCloseCan"));
    layout->addWidget(mOpenCan);
    layout->addWidget(mCloseCan);

    connect(mButtonGroup, &QButtonGroup::idClicked, this, &UiMainLeft::OnClickButton);
    connect(mOpenCan, &QPushButton::clicked, this, &UiMainLeft::Slot_openCanBusClicked);
    connect(mCloseCan, &QPushButton::clicked, this, &UiMainLeft::Slot_closeCanBusClicked);
    // No outside receiver can be connected yet during construction, so here the call in effect
    // only marks BASE INFO.
    OnClickButton(BaseInfo);
}

void UiMainLeft::addCategory(QVBoxLayout *layout, const QString &icon, int iconWidth, int iconHeight,
                             const QString &text, const QList<int> &pages)
{
    // Equal min and max pin the icon size; for example "general", 25, 41 gives
    // :/resource/Icon/general.png fixed at 25 by 41 px.
    const QString iconSheet =
        QStringLiteral("QLabel{border-image: url(:/resource/Icon/%1.png);border: 0px;border-radius: 0px;"
                       "min-width: %2px;max-width: %2px;min-height: %3px;max-height: %3px;}")
            .arg(icon)
            .arg(iconWidth)
            .arg(iconHeight);
    layout->addWidget(new UiLeftTreeCategory(iconSheet, text, this));
    // pageButton looks each id up in the group, so every listed page must already have been added.
    for (int page : pages)
        layout->addWidget(pageButton(page));
}

int UiMainLeft::deviceTypeForIndex(int index)
{
    // Index -1 (an empty list) or any index past the end falls back to 4; index 2, for example,
    // yields 20.
    if (index < 0 || index >= int(std::size(Adapters)))
        return DefaultDeviceType;
    return Adapters[index].deviceType;
}

QString UiMainLeft::openButtonStyleSheet(bool isOpen)
{
    const QString font = QStringLiteral("font: normal normal 15px \"Microsoft YaHei\";");
    const QString shape = QStringLiteral("border: 0px;border-radius: 10px;");
    const QString color = isOpen ? QStringLiteral("color: red;") : QString();
    // %1 gives the edges and %2 the middle, so the normal gradient is darker at the edges and the
    // inverted one lighter.
    const QString gradient = QStringLiteral("background-color: qlineargradient(x1:0, y1:0, x2:0, y2:1, "
                                            "stop:0 %1, stop:0.5 %2, stop:1 %1);");
    const QString normal = gradient.arg(QStringLiteral("#a0a0a0"), QStringLiteral("#c0c0c0"));
    const QString inverted = gradient.arg(QStringLiteral("#c0c0c0"), QStringLiteral("#a0a0a0"));
    // The colour %3 is repeated in the hover and pressed rules, so an open bus keeps red text in
    // every state; hover swaps to the inverted gradient.
    return QStringLiteral("QPushButton{%1%2%3%4}QPushButton:hover{%3%5}QPushButton:pressed{%3%4}")
        .arg(font, shape, color, normal, inverted);
}

QString UiMainLeft::pageButtonStyleSheet(bool marked)
{
    return QStringLiteral(
               "QPushButton{font: normal normal 15px \"Microsoft YaHei\";text-align: right;color: black;"
               "background-color: %1;border: 0px;border-radius: 0px;}")
        .arg(marked ? QStringLiteral("#93fee7") : QStringLiteral("white"));
}

void UiMainLeft::OnClickButton(int index)
{
    emit changeStackWidget(index);
    // Every button gets a style, the hidden MANUFACTURE one included; only the one whose id equals
    // index is marked.
    for (QAbstractButton *button : mButtonGroup->buttons())
        button->setStyleSheet(pageButtonStyleSheet(mButtonGroup->id(button) == index));
}

QPushButton *UiMainLeft::pageButton(int id) const
{
    // Returns null for an id the group does not hold, such as 7 or PageCount.
    return qobject_cast<QPushButton *>(mButtonGroup->button(id));
}

void UiMainLeft::Slot_openCanBusClicked()
{
    const int deviceType = deviceTypeForIndex(mCanType->currentIndex());
    // A negative result counts as failure: a parentless message box reports it, and the button
    // keeps its closed look.
    if (CanService::instance()->initService(deviceType, CanIndex, ExtendedFrames, CanChannel, BaudKbps) < 0) {
        QMessageBox::information(nullptr, tr("Info"), tr("open can failed!"), QMessageBox::Yes);
        LOG_WARN() << "UiMainLeft::Slot_openCanBusClicked: failed to open can.";
        return;
    }
    LOG_INFO() << "UiMainLeft::Slot_openCanBusClicked: can opened.";
    mOpenCan->setStyleSheet(openButtonStyleSheet(true));
}

void UiMainLeft::Slot_closeCanBusClicked()
{
    // The look is reset without any result being checked, so it shows closed even if the bus was
    // never open.
    CanService::instance()->closeService();
    mOpenCan->setStyleSheet(openButtonStyleSheet(false));
    LOG_INFO() << "UiMainLeft::Slot_closeCanBusClicked: can closed.";
}
