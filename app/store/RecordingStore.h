#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QMap>
#include <QString>
#include <QVector>

#include <functional>
#include <memory>

class QSqlDatabase;
class QSqlQuery;

// One real-time recording on disk: an SQLite file (WAL journal) holding
// every row as it is taken, so that a crash, a power cut or a closed window
// loses at most the last commit interval, and the rows shown or saved are
// read back from it instead of being kept in memory.
//
// A file is held with an exclusive lock while open, so no second program
// instance can write (or even read) a recording in use; the lock ends with
// the process, however it ends.
class RecordingStore
{
public:
    enum class State
    {
        Recording, // rows are being added; a file left in this state was interrupted
        Stopped,
    };
    enum class Status
    {
        Ok,
        CannotOpen, // cannot create or open the file (folder missing or not writable, disk full)
        Foreign,    // an SQLite file that is no recording of this program, or no SQLite file at all
        Damaged,    // a recording whose file is truncated or corrupt
        InUse,      // locked by another running instance
    };

    struct Row
    {
        qint64 day = 0; // Julian day
        int msecs = 0;  // of the day
        int device = 0;
        QByteArray cells; // CellCodec
    };

    static constexpr int CommitIntervalMs = 1000;
    static const QString FileSuffix;

    RecordingStore();
    ~RecordingStore();
    RecordingStore(const RecordingStore &) = delete;
    RecordingStore &operator=(const RecordingStore &) = delete;

    // A new, empty recording in folder (created if missing).
    Status create(const QString &folder, bool allBatteries);
    // An existing recording, for recovery.
    Status open(const QString &path);
    // Commits what is pending and lets the file go.
    void close();
    // Closes and deletes the file with its journal.
    void remove();

    bool isOpen() const { return mDb != nullptr; }
    QString path() const { return mPath; }
    // Why the last failing call failed, for the user.
    QString errorText() const { return mError; }

    State state() const { return mState; }
    QString created() const { return mCreated; }
    bool setState(State state);

    // Adds rows in order. Commits when the last commit is CommitIntervalMs
    // old, so rows reach the disk at once at the recording's pace and in
    // batches when rows come faster. False (errorText) when writing failed.
    bool append(const QVector<Row> &rows);
    bool commit();

    // Rows of one device, or of all devices when device < 0.
    qint64 rowCount(int device = -1) const;
    QList<int> devices() const { return mCounts.keys(); }
    // Rows first to first + count - 1 of that selection, in recording order;
    // fewer when the file cannot give them.
    QVector<Row> rows(int device, qint64 first, int count) const;

    // What a recording file holds, without keeping it open.
    struct Summary
    {
        QString path;
        Status status = Status::CannotOpen;
        State state = State::Stopped;
        QString created;
        qint64 rows = 0;
        QList<int> devices;
        QString error;
    };
    static Summary inspect(const QString &path);
    // The recording files of a folder, oldest first.
    static QStringList files(const QString &folder);
    // What an earlier run left in the folder: every recording file that no
    // running instance holds (a clean end deletes stopped recordings, so
    // these were interrupted), damaged and foreign ones included.
    static QVector<Summary> leftOver(const QString &folder);
    // The message for a status, for the user.
    static QString statusText(Status status, const QString &path);

private:
    Status openDatabase(const QString &path, bool creating);
    Status readMeta();
    Status fail(Status status, const QString &detail);
    bool begin();
    bool exec(const QString &statement);
    bool setMeta(const QString &key, const QString &value);
    bool loadCounts();
    bool rowsNumbered();
    void rollBack();
    void release();

    std::unique_ptr<QSqlDatabase> mDb;
    std::unique_ptr<QSqlQuery> mInsert;
    QString mConnection;
    QString mPath;
    QString mError;
    State mState = State::Stopped;
    QString mCreated;
    QMap<int, qint64> mCounts; // rows per device
    qint64 mTotal = 0;
    bool mInTransaction = false;
    QElapsedTimer mSinceCommit;
};
