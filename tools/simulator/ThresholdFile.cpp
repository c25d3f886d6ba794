/*
 * Adds the parameter values from a catalogue file to busValues, line by line, until the end of the
 * file or its first blank line.
 */
#include "ThresholdFile.h"

#include <QFile>
#include <QTextStream>

namespace {

// Field positions start at zero, so the parameter index is the eighth field.
constexpr int FieldCount = 9;
constexpr int DefaultField = 6;
constexpr int IndexField = 7;
constexpr int OffsetField = 8;

} // namespace

ThresholdFile::Result ThresholdFile::load(const QString &path, QHash<quint8, quint32> *busValues,
                                          QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        *error = QStringLiteral("cannot open %1: %2").arg(path, file.errorString());
        return CannotOpen;
    }
    QTextStream stream(&file);
    stream.setCodec("UTF-8");
    QString line;
    while (stream.readLineInto(&line)) {
        // Trimming first makes a whitespace-only line end the file as an empty one does.
        line = line.trimmed();
        if (line.isEmpty())
            break;
        // Commas are not escaped or quoted, so a name that holds a comma makes the line malformed.
        const QStringList fields = line.split(QLatin1Char(','));
        if (fields.size() != FieldCount) {
            *error = QStringLiteral("malformed line in %1: %2").arg(path, line);
            return Malformed;
        }
        // Numbers that do not convert count as 0; the sum wraps at 32 bits.
        const quint32 defaultValue = quint32(fields.at(DefaultField).trimmed().toInt());
        const quint32 index = fields.at(IndexField).trimmed().toUInt();
        const quint32 offset = fields.at(OffsetField).trimmed().toUInt();
        // Only the low byte is kept, so indexes 0 and 256 share key 0. A key that is already
        // present, from an earlier line or from the caller, is never overwritten.
        const quint8 key = quint8(index & 0xFF);
        if (!busValues->contains(key))
            busValues->insert(key, defaultValue + offset);
    }
    return Loaded;
}
