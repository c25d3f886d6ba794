#pragma once

#include "profiles/ProfileApplier.h"

#include <QCoreApplication>
#include <QStringList>

// The thresholds of several batteries side by side: a row per catalogue
// item, a column per battery, and first the profile's column when there is
// one. A cell is marked when it differs from its row's reference: the
// profile's value, or without a profile the value most batteries hold (the
// first battery's on a tie). A battery that did not answer for an item has
// an empty cell, never marked.
class ParameterComparison
{
    Q_DECLARE_TR_FUNCTIONS(ParameterComparison)

public:
    ParameterComparison(const QList<ThresholdSettingItem> &items,
                        const QList<ProfileApplier::BatteryReading> &readings,
                        const ParameterProfile *profile = nullptr);

    int rowCount() const { return mItems.size(); }
    // Value columns: the profile's (if any), then one per battery.
    int columnCount() const { return mColumns.size(); }
    // "Profile", "Battery 03", ... for the value columns.
    QString columnTitle(int column) const;
    // "37 (Cell high temperature / Alarm value)" and the unit.
    QString rowTitle(int row) const;
    QString unit(int row) const { return mItems.at(row).unit; }
    // The value as text, empty without one.
    QString cell(int row, int column) const;
    bool differs(int row, int column) const;
    int differingCells() const;

    // Item, unit, then the value columns; a marked cell carries a "*".
    int writeCsv(const QString &path) const;

private:
    struct Column
    {
        QString title;
        QHash<quint32, qint32> values;
        bool isProfile = false;
    };

    bool reference(int row, qint32 &value) const;

    QList<ThresholdSettingItem> mItems;
    QList<Column> mColumns;
};
