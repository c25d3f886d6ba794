#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QVector>

#include <memory>

class QSqlDatabase;

// The history events read out of batteries, kept on disk (one SQLite file,
// WAL) with the battery's address and codes and the time of the read-out,
// so that an earlier read-out can be shown and saved again without the
// battery. Records are kept as the battery sent them (78 bytes, CRC
// checked) and decoded again when shown. Several program instances may
// add to the same file.
class HistoryArchive
{
public:
    struct Readout
    {
        qint64 id = -1;
        int device = 0;
        QString batteryCode;
        QString modelCode;
        QDateTime readAt;
        int events = 0;
    };

    static constexpr const char *FileName = "history.sqlite";

    HistoryArchive();
    ~HistoryArchive();
    HistoryArchive(const HistoryArchive &) = delete;
    HistoryArchive &operator=(const HistoryArchive &) = delete;

    // Opens the archive file, creating it (and its folder) if missing.
    // False (errorText) when it cannot be written or is no archive.
    bool open(const QString &path);
    bool isOpen() const { return mDb != nullptr; }
    QString errorText() const { return mError; }

    // A new read-out; its id, or -1.
    qint64 beginReadout(int device, const QString &batteryCode, const QString &modelCode,
                        const QDateTime &readAt);
    bool addEvent(qint64 readout, const QByteArray &record);
    // Every read-out, newest first.
    QVector<Readout> readouts() const;
    QVector<QByteArray> events(qint64 readout) const;

private:
    bool exec(const QString &statement);
    void release();

    std::unique_ptr<QSqlDatabase> mDb;
    QString mConnection;
    QString mError;
};
