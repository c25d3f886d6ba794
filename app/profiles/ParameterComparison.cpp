/*
 * Builds the comparison table from a catalogue, battery readings and an optional profile, and
 * answers per-cell queries for display and CSV export. Rows are the profile's share of the
 * catalogue; each column stores a hash from parameter index to value, so a battery that did not
 * answer for an item simply lacks the key. A row's reference value is worked out afresh on each
 * differs() call.
 */
#include "profiles/ParameterComparison.h"

#include "history/CsvFile.h"

#include <QMap>

ParameterComparison::ParameterComparison(const QList<ThresholdSettingItem> &items,
                                         const QList<ProfileApplier::BatteryReading> &readings,
                                         const ParameterProfile *profile)
    : mItems(ParameterProfile::profileItems(items))
{
    // The profile column goes first, which is how reference() recognises it.
    if (profile != nullptr) {
        Column column{tr("Profile"), {}, true};
        for (const ParameterProfile::Item &item : profile->items())
            column.values.insert(item.index, item.value);
        mColumns.append(column);
    }
    // Battery numbers are padded to two digits: battery 3 becomes "Battery 03".
    for (const ProfileApplier::BatteryReading &reading : readings)
        mColumns.append(
            Column{tr("Battery %1").arg(reading.battery, 2, 10, QLatin1Char('0')), reading.values, false});
}

QString ParameterComparison::columnTitle(int column) const
{
    return mColumns.at(column).title;
}

QString ParameterComparison::rowTitle(int row) const
{
    return ParameterProfile::describe(mItems.at(row));
}

QString ParameterComparison::cell(int row, int column) const
{
    const QHash<quint32, qint32> &values = mColumns.at(column).values;
    const quint32 index = mItems.at(row).parameterIndex;
    return values.contains(index) ? QString::number(values.value(index)) : QString();
}

bool ParameterComparison::reference(int row, qint32 &value) const
{
    const quint32 index = mItems.at(row).parameterIndex;
    if (!mColumns.isEmpty() && mColumns.first().isProfile) {
        const QHash<quint32, qint32> &profile = mColumns.first().values;
        value = profile.value(index);
        return profile.contains(index);
    }
    // Without a profile the most common value wins; counts are compared strictly, so a tie keeps
    // the value seen first. Example: columns holding 5, 7, 7, 5 count 2 each, and 5, seen first,
    // stays the reference.
    QMap<qint32, int> counts;
    QList<qint32> order;
    for (const Column &column : mColumns) {
        if (!column.values.contains(index))
            continue;
        const qint32 v = column.values.value(index);
        if (!counts.contains(v))
            order.append(v);
        ++counts[v];
    }
    if (order.isEmpty())
        return false;
    value = order.first();
    for (qint32 v : qAsConst(order)) {
        if (counts.value(v) > counts.value(value))
            value = v;
    }
    return true;
}

bool ParameterComparison::differs(int row, int column) const
{
    const Column &own = mColumns.at(column);
    const quint32 index = mItems.at(row).parameterIndex;
    qint32 expected = 0;
    // The profile column would only be compared with itself, so it is never marked.
    return !own.isProfile && own.values.contains(index) && reference(row, expected) &&
           own.values.value(index) != expected;
}

int ParameterComparison::differingCells() const
{
    int count = 0;
    for (int row = 0; row < rowCount(); ++row) {
        for (int column = 0; column < columnCount(); ++column)
            count += differs(row, column);
    }
    return count;
}

int ParameterComparison::writeCsv(const QString &path) const
{
    QStringList header{tr("Item"), tr("Unit")};
    for (int column = 0; column < columnCount(); ++column)
        header << columnTitle(column);
    // Each row gives the description and unit, then every cell with an asterisk when it differs;
    // the result is whatever CsvFile::writeTable returns.
    return CsvFile::writeTable(path, header, rowCount(), [this](int row) {
        QStringList fields{rowTitle(row), unit(row)};
        for (int column = 0; column < columnCount(); ++column)
            fields << cell(row, column) + (differs(row, column) ? QStringLiteral("*") : QString());
        return fields;
    });
}
