#pragma once

#include <QWidget>

class QComboBox;
class QLineEdit;
class QTreeWidget;
class QTreeWidgetItem;

// Picks one of the 210 signals of one battery: a battery list, a filter
// box and the signals in the catalogue's groups, named with their units.
class UiSignalChooser : public QWidget
{
    Q_OBJECT
public:
    explicit UiSignalChooser(const QStringList &units, QWidget *parent = nullptr);

    int battery() const;
    void setBattery(int devId);
    // The selected signal, -1 when a group or nothing is selected.
    int signal() const;
    void selectSignal(int signal);
    void setFilter(const QString &text);
    // Signals left visible by the filter.
    QList<int> visibleSignals() const;

signals:
    // A signal was double-clicked.
    void signalActivated();

private:
    void applyFilter(const QString &text);

    QComboBox *mBattery;
    QLineEdit *mFilter;
    QTreeWidget *mTree;
};
