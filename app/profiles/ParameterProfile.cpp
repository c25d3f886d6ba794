/*
 * Converts a parameter profile to and from its JSON file and checks a loaded file strictly against
 * the catalogue before accepting it. fromValues builds a profile from values read off a battery,
 * toJson writes it with its source and creation data, and fromJson validates every entry before
 * rebuilding the item list in catalogue order. save and load wrap these two around the file
 * system. Items are looked up by parameter index with a linear search.
 */
#include "profiles/ParameterProfile.h"

#include "Utils.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QSet>

#include <cmath>
#include <limits>

const char *const ParameterProfile::FormatName = "orvalix-parameter-profile";

namespace {
const QString FormatKey = QStringLiteral("format");
const QString VersionKey = QStringLiteral("version");
const QString ProgramKey = QStringLiteral("program");
const QString CreatedKey = QStringLiteral("created");
const QString SourceKey = QStringLiteral("source");
const QString DeviceIdKey = QStringLiteral("deviceId");
const QString BatteryCodeKey = QStringLiteral("batteryCode");
const QString ModelCodeKey = QStringLiteral("modelCode");
const QString FirmwareKey = QStringLiteral("firmwareVersion");
const QString ItemsKey = QStringLiteral("items");
const QString IndexKey = QStringLiteral("index");
const QString NameKey = QStringLiteral("name");
const QString LabelKey = QStringLiteral("label");
const QString UnitKey = QStringLiteral("unit");
const QString ValueKey = QStringLiteral("value");

// A JSON number that is a whole number within these bounds.
bool wholeNumber(const QJsonValue &value, double low, double high, qint64 &number)
{
    // Non-numbers, NaN, infinities, fractions and values outside the bounds are refused: 4.0 gives
    // 4, while 3.5, or 1e10 for a 32-bit value, fail.
    if (!value.isDouble())
        return false;
    const double d = value.toDouble();
    if (!std::isfinite(d) || d != std::floor(d) || d < low || d > high)
        return false;
    number = qint64(d);
    return true;
}

// Renders any JSON value as compact JSON text for error messages, and "(none)" for an absent key.
QString jsonText(const QJsonValue &value)
{
    if (value.isUndefined())
        return QStringLiteral("(none)");
    // QJsonDocument holds only arrays and objects, so the value is wrapped in a one-element array
    // and the brackets are cut off: the string V comes out as "V" with its quotes, the number 2 as
    // 2.
    QJsonArray holder{value};
    const QByteArray text = QJsonDocument(holder).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(text.mid(1, text.size() - 2));
}
} // namespace

QList<ThresholdSettingItem> ParameterProfile::profileItems(const QList<ThresholdSettingItem> &catalogue)
{
    // A catalogue shorter than CatalogueLimit is returned whole.
    return catalogue.mid(0, CatalogueLimit);
}

QString ParameterProfile::describe(const ThresholdSettingItem &item)
{
    const Utils &texts = Utils::instance();
    // The index fills %1; the group title and name, looked up in the language table, fill %2 and
    // %3.
    return QStringLiteral("%1 (%2 / %3)")
        .arg(item.parameterIndex)
        .arg(texts.text(item.groupTitle), texts.text(item.name));
}

ParameterProfile ParameterProfile::fromValues(const QList<ThresholdSettingItem> &catalogue,
                                              const QList<qint32> &values, const Source &source)
{
    ParameterProfile profile;
    const QList<ThresholdSettingItem> items = profileItems(catalogue);
    // Stops at the shorter of the two lists, so fewer values than items give a profile with fewer
    // items.
    for (int i = 0; i < items.size() && i < values.size(); ++i)
        profile.mItems.append(
            Item{items.at(i).parameterIndex, items.at(i).name, items.at(i).unit, values.at(i)});
    profile.mSource = source;
    // ORVALIX_VERSION must be a string literal, as it is joined to the prefix at compile time.
    profile.mProgramVersion = QStringLiteral("orvalix " ORVALIX_VERSION);
    // The creation time is local time; toJson writes it in ISO form.
    profile.mCreated = QDateTime::currentDateTime();
    return profile;
}

bool ParameterProfile::value(quint32 index, qint32 &value) const
{
    // The first item with the index answers; on false the value argument is left untouched.
    for (const Item &item : mItems) {
        if (item.index == index) {
            value = item.value;
            return true;
        }
    }
    return false;
}

bool ParameterProfile::setValue(quint32 index, qint32 value)
{
    for (Item &item : mItems) {
        if (item.index == index) {
            item.value = value;
            return true;
        }
    }
    return false;
}

QByteArray ParameterProfile::toJson() const
{
    QJsonObject source;
    // Unknown source fields are left out; fromJson reads a missing one back as -1 or an empty
    // text, so unknown stays unknown.
    if (mSource.deviceId >= 0)
        source.insert(DeviceIdKey, mSource.deviceId);
    if (!mSource.batteryCode.isEmpty())
        source.insert(BatteryCodeKey, mSource.batteryCode);
    if (!mSource.modelCode.isEmpty())
        source.insert(ModelCodeKey, mSource.modelCode);
    if (!mSource.firmwareVersion.isEmpty())
        source.insert(FirmwareKey, mSource.firmwareVersion);
    QJsonArray items;
    const Utils &texts = Utils::instance();
    for (const Item &item : mItems)
        items.append(QJsonObject{{IndexKey, qint64(item.index)},
                                 {NameKey, qint64(item.name)},
                                 {LabelKey, texts.text(item.name)},
                                 {UnitKey, item.unit},
                                 {ValueKey, item.value}});
    const QJsonObject document{{FormatKey, QLatin1String(FormatName)},
                               {VersionKey, FormatVersion},
                               {ProgramKey, mProgramVersion},
                               {CreatedKey, mCreated.toString(Qt::ISODate)},
                               {SourceKey, source},
                               {ItemsKey, items}};
    return QJsonDocument(document).toJson(QJsonDocument::Indented);
}

bool ParameterProfile::fromJson(const QByteArray &json, const QList<ThresholdSettingItem> &catalogue,
                                ParameterProfile &profile, QString &error)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        error = tr("The file is no valid JSON: %1 at offset %2.")
                    .arg(parseError.errorString())
                    .arg(parseError.offset);
        return false;
    }
    // An array document gives an empty object here, and is refused by the isObject test.
    const QJsonObject root = document.object();
    if (!document.isObject() || root.value(FormatKey).toString() != QLatin1String(FormatName)) {
        error = tr("The file is not a parameter profile.");
        return false;
    }
    // Compared as JSON values: the number 1 matches, while the string "1" or a missing key is
    // refused and shown through jsonText.
    if (root.value(VersionKey) != QJsonValue(FormatVersion)) {
        error = tr("Profile version %1 is not supported.").arg(jsonText(root.value(VersionKey)));
        return false;
    }
    if (!root.value(ItemsKey).isArray()) {
        error = tr("The profile has no item list.");
        return false;
    }

    // Only the first CatalogueLimit catalogue items are accepted, so an entry for a later item is
    // refused as not in the catalogue.
    const QList<ThresholdSettingItem> wanted = profileItems(catalogue);
    QHash<quint32, qint32> values;
    const QJsonArray entries = root.value(ItemsKey).toArray();
    for (int n = 0; n < entries.size(); ++n) {
        // toObject() of a non-object entry is empty; the isObject test that follows refuses such
        // an entry by its position, counted from 1.
        const QJsonObject entry = entries.at(n).toObject();
        qint64 index = 0;
        if (!entries.at(n).isObject() || !wholeNumber(entry.value(IndexKey), 0, 0xFFFFFFFF, index)) {
            error = tr("Entry %1 of the item list has no valid index.").arg(n + 1);
            return false;
        }
        const auto known =
            std::find_if(wanted.cbegin(), wanted.cend(), [index](const ThresholdSettingItem &item) {
                return item.parameterIndex == quint32(index);
            });
        if (known == wanted.cend()) {
            error = tr("Item %1 is not in the parameter catalogue.").arg(index);
            return false;
        }
        const QString item = describe(*known);
        // A repeated index is refused even when both entries hold the same value.
        if (values.contains(quint32(index))) {
            error = tr("Item %1 appears more than once.").arg(item);
            return false;
        }
        // unit and name may be absent; when present they must equal the catalogue's.
        const QJsonValue unit = entry.value(UnitKey);
        if (!unit.isUndefined() && unit.toString() != known->unit) {
            error = tr("Item %1: unit %2 in the file, \"%3\" in the catalogue.")
                        .arg(item, jsonText(unit), known->unit);
            return false;
        }
        const QJsonValue name = entry.value(NameKey);
        if (!name.isUndefined() && name != QJsonValue(qint64(known->name))) {
            error = tr("Item %1: name %2 in the file, %3 in the catalogue.")
                        .arg(item, jsonText(name))
                        .arg(known->name);
            return false;
        }
        // The value must fit qint32, so 2147483648 or -2.5 are refused.
        qint64 value = 0;
        if (!wholeNumber(entry.value(ValueKey), std::numeric_limits<qint32>::min(),
                         std::numeric_limits<qint32>::max(), value)) {
            error =
                tr("Item %1: value %2 is not a 32-bit integer.").arg(item, jsonText(entry.value(ValueKey)));
            return false;
        }
        values.insert(quint32(index), qint32(value));
    }

    // The items are rebuilt in catalogue order whatever the file's order, and every wanted item
    // must be present.
    ParameterProfile loaded;
    for (const ThresholdSettingItem &item : wanted) {
        if (!values.contains(item.parameterIndex)) {
            error = tr("Item %1 is missing from the file.").arg(describe(item));
            return false;
        }
        loaded.mItems.append(
            Item{item.parameterIndex, item.name, item.unit, values.value(item.parameterIndex)});
    }
    // A missing or non-object source gives an empty object, so every field falls back to -1 or an
    // empty text.
    const QJsonObject source = root.value(SourceKey).toObject();
    loaded.mSource.deviceId = source.value(DeviceIdKey).toInt(-1);
    loaded.mSource.batteryCode = source.value(BatteryCodeKey).toString();
    loaded.mSource.modelCode = source.value(ModelCodeKey).toString();
    loaded.mSource.firmwareVersion = source.value(FirmwareKey).toString();
    loaded.mProgramVersion = root.value(ProgramKey).toString();
    // A missing or unreadable date gives an invalid QDateTime rather than a refusal.
    loaded.mCreated = QDateTime::fromString(root.value(CreatedKey).toString(), Qt::ISODate);
    profile = loaded;
    return true;
}

bool ParameterProfile::save(const QString &path, QString &error) const
{
    QSaveFile file(path);
    const QByteArray json = toJson();
    // Any failed step (opening, a short write or the commit) gives the error; without a successful
    // commit QSaveFile leaves the existing file at path untouched.
    if (!file.open(QIODevice::WriteOnly) || file.write(json) != json.size() || !file.commit()) {
        error = tr("Cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

bool ParameterProfile::load(const QString &path, const QList<ThresholdSettingItem> &catalogue,
                            ParameterProfile &profile, QString &error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = tr("Cannot read %1: %2").arg(path, file.errorString());
        return false;
    }
    // All checking of the content is left to fromJson; this only reports a file that cannot be
    // opened.
    return fromJson(file.readAll(), catalogue, profile, error);
}
