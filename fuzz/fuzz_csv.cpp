// The CSV writer: any fields, read back by a reader of the common CSV rules
// (fields quoted when they hold a comma, a quote or a line break, quotes
// doubled, records ended by CR LF), are the fields written; the file holds
// exactly the lines, with no byte-order mark.
#include "FuzzSupport.h"
#include "history/CsvFile.h"

#include <QFile>

using FuzzSupport::require;

namespace {

// Reads one record from the start of text; the rest of the text is returned
// through rest. False when the text is not one well-formed record.
bool readRecord(const QString &text, QStringList &fields, QString &rest)
{
    fields.clear();
    QString field;
    int i = 0;
    for (;;) {
        if (i < text.size() && text.at(i) == QLatin1Char('"')) {
            ++i;
            for (;; ++i) {
                if (i >= text.size())
                    return false;
                if (text.at(i) == QLatin1Char('"')) {
                    if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('"')) {
                        field += QLatin1Char('"');
                        ++i;
                        continue;
                    }
                    ++i;
                    break;
                }
                field += text.at(i);
            }
        } else {
            while (i < text.size() && text.at(i) != QLatin1Char(',') && text.at(i) != QLatin1Char('\r') &&
                   text.at(i) != QLatin1Char('\n') && text.at(i) != QLatin1Char('"'))
                field += text.at(i++);
        }
        fields << field;
        field.clear();
        if (i < text.size() && text.at(i) == QLatin1Char(',')) {
            ++i;
            continue;
        }
        if (text.mid(i, 2) != QLatin1String("\r\n"))
            return false;
        rest = text.mid(i + 2);
        return true;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzSupport::ensureApplication();
    // Fields of the input as text, split at the unit separator; rows at the
    // record separator.
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), int(size));
    QList<QStringList> rows;
    for (const QString &row : text.split(QChar(0x1E)))
        rows << row.split(QChar(0x1F));

    QString expected;
    for (const QStringList &fields : rows) {
        const QString line = CsvFile::line(fields);
        QStringList read;
        QString rest;
        require(readRecord(line, read, rest) && rest.isEmpty(), "a line is one record");
        require(read == fields, "fields read back as written");
        expected += line;
    }

    const QString path = FuzzSupport::scratchDir() + QStringLiteral("/table.csv");
    const int result =
        CsvFile::writeTable(path, rows.first(), rows.size() - 1, [&](int i) { return rows.at(i + 1); });
    require(result == CsvFile::Written, "a table is written");
    QFile file(path);
    require(file.open(QIODevice::ReadOnly), "the written table opens");
    require(file.readAll() == expected.toUtf8(), "the file holds exactly its lines in UTF-8");
    return 0;
}
