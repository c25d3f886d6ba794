/*
 * Builds a battery combo box with one two-digit entry per device id, a filter line edit, and a
 * tree with one top-level item per catalogue group and one child per signal. Each item stores its
 * signal number under SignalRole, and groups store -1. That value is how signal(), selectSignal,
 * visibleSignals and the double-click handler tell signals from groups. Typing in the filter hides
 * non-matching signals and empty groups.
 */
#include "ui/UiSignalChooser.h"

#include "can/SignalValues.h"
#include "charts/SignalLabels.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {
const int SignalRole = Qt::UserRole;
}

UiSignalChooser::UiSignalChooser(const QStringList &units, QWidget *parent)
    : QWidget(parent), mBattery(new QComboBox(this)), mFilter(new QLineEdit(this)),
      mTree(new QTreeWidget(this))
{
    for (quint32 devId = 0; devId < SignalValues::DeviceCount; ++devId)
        mBattery->addItem(QStringLiteral("%1").arg(devId, 2, 10, QLatin1Char('0')));
    mBattery->setObjectName(QStringLiteral("ChartsBattery"));
    mFilter->setObjectName(QStringLiteral("ChartsFilter"));
    mFilter->setPlaceholderText(tr("Filter"));
    mFilter->setClearButtonEnabled(true);
    mTree->setObjectName(QStringLiteral("ChartsSignals"));
    mTree->setHeaderHidden(true);

    QList<QTreeWidgetItem *> groups;
    for (const QString &group : SignalLabels::groups())
        groups << new QTreeWidgetItem(mTree, QStringList(group));
    for (int signal = 0; signal < SignalValues::SignalCount; ++signal) {
        // groupOf must give an index into groups. units.value gives an empty unit when the list is
        // shorter than the signal count.
        auto *item = new QTreeWidgetItem(groups[SignalLabels::groupOf(signal)],
                                         QStringList(SignalLabels::nameWithUnit(signal, units.value(signal))));
        item->setData(0, SignalRole, signal);
    }
    // Without this, a group's unset role data would convert to 0 and look like signal 0.
    for (QTreeWidgetItem *group : groups)
        group->setData(0, SignalRole, -1);
    // Opens the first group at start. This needs at least one group in the catalogue.
    groups.first()->setExpanded(true);

    auto *batteryRow = new QHBoxLayout;
    batteryRow->addWidget(new QLabel(tr("BAT\nID"), this));
    batteryRow->addWidget(mBattery, 1);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(batteryRow);
    layout->addWidget(mFilter);
    layout->addWidget(mTree, 1);

    connect(mFilter, &QLineEdit::textChanged, this, &UiSignalChooser::applyFilter);
    connect(mTree, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem *item) {
        // Double-clicking a group does nothing, so signalActivated always refers to a real signal.
        if (item->data(0, SignalRole).toInt() >= 0)
            emit signalActivated();
    });
}

int UiSignalChooser::battery() const
{
    return mBattery->currentIndex();
}

void UiSignalChooser::setBattery(int devId)
{
    mBattery->setCurrentIndex(devId);
}

int UiSignalChooser::signal() const
{
    const QTreeWidgetItem *item = mTree->currentItem();
    return item ? item->data(0, SignalRole).toInt() : -1;
}

void UiSignalChooser::selectSignal(int signal)
{
    QTreeWidgetItemIterator it(mTree);
    for (; *it; ++it) {
        // The signal >= 0 test keeps a request for -1 from selecting a group. A match is selected
        // even when the filter hides it.
        if ((*it)->data(0, SignalRole).toInt() == signal && signal >= 0) {
            mTree->setCurrentItem(*it);
            return;
        }
    }
}

void UiSignalChooser::setFilter(const QString &text)
{
    mFilter->setText(text);
}

// A group stays while one of its signals matches; a filter opens them all.
void UiSignalChooser::applyFilter(const QString &text)
{
    for (int g = 0; g < mTree->topLevelItemCount(); ++g) {
        QTreeWidgetItem *group = mTree->topLevelItem(g);
        bool anyShown = false;
        for (int s = 0; s < group->childCount(); ++s) {
            QTreeWidgetItem *item = group->child(s);
            // A signal stays when its own text or its group's name matches. "volt" keeps every
            // signal of a group whose name contains it. An empty filter matches everything.
            const bool shown = item->text(0).contains(text, Qt::CaseInsensitive) ||
                               group->text(0).contains(text, Qt::CaseInsensitive);
            item->setHidden(!shown);
            anyShown = anyShown || shown;
        }
        group->setHidden(!anyShown);
        // Clearing the filter collapses every group, including the first one opened at
        // construction.
        group->setExpanded(anyShown && !text.isEmpty());
    }
}

QList<int> UiSignalChooser::visibleSignals() const
{
    QList<int> shown;
    QTreeWidgetItemIterator it(mTree);
    for (; *it; ++it) {
        const int signal = (*it)->data(0, SignalRole).toInt();
        // Every signal item has a group as parent, so parent() is non-null here. A signal counts
        // as visible only when both it and its group are shown.
        if (signal >= 0 && !(*it)->isHidden() && !(*it)->parent()->isHidden())
            shown << signal;
    }
    return shown;
}
