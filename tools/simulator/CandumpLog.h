#pragma once

#include <QCanBusFrame>
#include <QString>
#include <QStringList>
#include <QVector>

// A candump log ("(1700000000.123456) can0 1234ABCD#0102...") read into
// frames with their times. Classic data and remote frames are taken; a
// line that is not one is reported with its number and skipped.
class CandumpLog
{
public:
    struct Entry
    {
        qint64 microseconds; // since the epoch, as logged
        QCanBusFrame frame;
    };

    // False with the reason when the line is no frame of the log.
    static bool parseLine(const QByteArray &line, Entry *entry, QString *why);

    // False when the file cannot be read; skipped lines land in warnings
    // as "LINE: reason".
    bool load(const QString &path, QString *error);

    const QVector<Entry> &entries() const { return mEntries; }
    const QStringList &warnings() const { return mWarnings; }

private:
    QVector<Entry> mEntries;
    QStringList mWarnings;
};
