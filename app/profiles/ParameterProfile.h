#pragma once

#include "can/ThresholdSettingItem.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDateTime>
#include <QList>
#include <QString>

// The threshold values of one battery as a JSON document: what a battery
// held, kept to be compared with or set on other batteries later.
//
// A profile always covers the whole catalogue (its first 81 items), one
// item per parameter index in catalogue order; a file that does not is
// refused as a whole, so a battery never gets half a profile.
class ParameterProfile
{
    Q_DECLARE_TR_FUNCTIONS(ParameterProfile)

public:
    static const char *const FormatName;
    static constexpr int FormatVersion = 1;
    static constexpr int CatalogueLimit = 81;

    struct Item
    {
        quint32 index = 0; // parameter index on the bus
        quint32 name = 0;  // language-table index, as in the catalogue
        QString unit;
        qint32 value = 0; // displayed value (without the catalogue offset)
    };

    // What is known of the battery the values came from; -1 and empty
    // texts where nothing is known.
    struct Source
    {
        int deviceId = -1;
        QString batteryCode;
        QString modelCode;
        QString firmwareVersion;
    };

    ParameterProfile() = default;

    // A profile of values[i] for the catalogue's item i (first 81 items),
    // made now by this program.
    static ParameterProfile fromValues(const QList<ThresholdSettingItem> &catalogue,
                                       const QList<qint32> &values, const Source &source);

    QByteArray toJson() const;
    // Reads and checks a document against the catalogue. On refusal the
    // profile is left as it was and error names the item at fault.
    static bool fromJson(const QByteArray &json, const QList<ThresholdSettingItem> &catalogue,
                         ParameterProfile &profile, QString &error);

    // Through a temporary file that replaces path only once complete.
    bool save(const QString &path, QString &error) const;
    static bool load(const QString &path, const QList<ThresholdSettingItem> &catalogue,
                     ParameterProfile &profile, QString &error);

    const QList<Item> &items() const { return mItems; }
    bool isEmpty() const { return mItems.isEmpty(); }
    // False when the profile has no item with that parameter index.
    bool value(quint32 index, qint32 &value) const;
    // Changes the value of an item the profile holds; false otherwise.
    bool setValue(quint32 index, qint32 value);
    const Source &source() const { return mSource; }
    const QString &programVersion() const { return mProgramVersion; }
    const QDateTime &created() const { return mCreated; }

    // "37 (Cell high temperature / Alarm value)": the index and its texts
    // from the language table, for messages.
    static QString describe(const ThresholdSettingItem &item);
    // The catalogue items a profile covers: the first 81.
    static QList<ThresholdSettingItem> profileItems(const QList<ThresholdSettingItem> &catalogue);

private:
    QList<Item> mItems;
    Source mSource;
    QString mProgramVersion;
    QDateTime mCreated;
};
