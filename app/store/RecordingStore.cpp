/*
 * Keeps one recording in one SQLite file. create or open takes a connection and an exclusive lock.
 * append inserts rows inside a running transaction, and that transaction is committed at most
 * about once per CommitIntervalMs. rows reads rows back by position. Each device's rows are
 * numbered 0, 1, ... in seq, and mCounts and mTotal mirror those counts in memory, so a position
 * needs no counting query; loadCounts rebuilds them from the file after open or after a rollback.
 * Every failure path records mError, and open releases the connection when it fails.
 */
#include "store/RecordingStore.h"

#include "logging/Log.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <atomic>

namespace {

const QString Driver = QStringLiteral("QSQLITE");
// create writes Format and Version into meta, and open requires both to match exactly, or the file
// is Foreign.
const QString Format = QStringLiteral("orvalix-recording");
const QString Version = QStringLiteral("1");
// These are the values of the meta key "state"; readMeta treats anything other than RecordingState
// as Stopped.
const QString RecordingState = QStringLiteral("recording");
const QString StoppedState = QStringLiteral("stopped");
// Every file name starts with FilePrefix and ends with FileSuffix, and files() lists only names
// that match both.
const QString FilePrefix = QStringLiteral("recording-");

// Rows of one device carry their own running number (seq), so that the
// n-th row of a device is one index lookup however long the recording.
const char *const Schema[] = {
    "CREATE TABLE meta(key TEXT PRIMARY KEY, value TEXT NOT NULL)",
    "CREATE TABLE rows(id INTEGER PRIMARY KEY, device INTEGER NOT NULL, seq INTEGER NOT NULL, "
    "day INTEGER NOT NULL, ms INTEGER NOT NULL, cells BLOB NOT NULL)",
    "CREATE UNIQUE INDEX rows_by_device ON rows(device, seq)",
};

// Each openDatabase call needs its own Qt connection name, because addDatabase with a name already
// in use replaces that connection; the atomic counter keeps names distinct across stores,
// including the short-lived ones that inspect creates.
QString nextConnectionName()
{
    static std::atomic<int> counter{0};
    return QStringLiteral("orvalix-recording-%1").arg(counter++);
}

QString stateName(RecordingStore::State state)
{
    return state == RecordingStore::State::Recording ? RecordingState : StoppedState;
}

bool isBusy(const QSqlError &error)
{
    // The busy timeout is 0, so a lock held by another connection shows up at once as this code
    // instead of after a wait.
    return error.nativeErrorCode() == QLatin1String("5"); // SQLITE_BUSY
}

// What went wrong, in the user's terms where SQLite's code says it.
QString describe(const QSqlError &error)
{
    // Any code not handled below falls through to the driver's own error text.
    const QString code = error.nativeErrorCode();
    if (code == QLatin1String("13")) // SQLITE_FULL
        return QCoreApplication::translate("RecordingStore", "the disk is full");
    if (code == QLatin1String("8") || code == QLatin1String("14")) // SQLITE_READONLY, SQLITE_CANTOPEN
        return QCoreApplication::translate("RecordingStore", "the folder is not writable");
    return error.text();
}

bool isForeign(const QSqlError &error)
{
    // The file exists but is not an SQLite database, so it counts as Foreign rather than Damaged.
    return error.nativeErrorCode() == QLatin1String("26"); // SQLITE_NOTADB
}

} // namespace

const QString RecordingStore::FileSuffix = QStringLiteral(".sqlite");

RecordingStore::RecordingStore() = default;

RecordingStore::~RecordingStore()
{
    close();
}

// Closes any open file first, then builds a fresh, uniquely named file, switches it to WAL, and
// writes the schema and meta in one transaction; any failure deletes the half-made file and
// returns CannotOpen.
RecordingStore::Status RecordingStore::create(const QString &folder, bool allBatteries)
{
    close();
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(folder))
        return fail(Status::CannotOpen, QStringLiteral("cannot create folder ") + folder);
    // Time and process id keep the names of two instances apart.
    const QString name = FilePrefix +
                         QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss-zzz")) +
                         QStringLiteral("-%1").arg(QCoreApplication::applicationPid()) + FileSuffix;
    const QString path = QDir(folder).filePath(name);
    const Status status = openDatabase(path, true);
    if (status != Status::Ok)
        return status;
    mState = State::Recording;
    mCreated = QDateTime::currentDateTime().toString(Qt::ISODate);
    // journal_mode is set before BEGIN because SQLite does not change it inside a transaction. ok
    // short-circuits, so after the first failure no further statement runs and mError keeps that
    // first cause.
    bool ok = exec(QStringLiteral("PRAGMA journal_mode=WAL")) && begin();
    for (const char *statement : Schema)
        ok = ok && exec(QLatin1String(statement));
    ok = ok && setMeta(QStringLiteral("format"), Format) && setMeta(QStringLiteral("version"), Version) &&
         setMeta(QStringLiteral("state"), RecordingState) && setMeta(QStringLiteral("created"), mCreated) &&
         setMeta(QStringLiteral("all"), allBatteries ? QStringLiteral("1") : QStringLiteral("0")) && commit();
    if (!ok) {
        const QString error = mError;
        // remove() closes the connection and deletes the file together with its -wal, -shm and
        // -journal companions.
        remove();
        return fail(Status::CannotOpen, error);
    }
    return Status::Ok;
}

// Steps run in this order: file check, connection and lock, meta and integrity, counts, numbering.
// loadCounts must come before rowsNumbered, which compares ids against mTotal.
RecordingStore::Status RecordingStore::open(const QString &path)
{
    close();
    // Checked first because SQLite, asked to open a missing path, would create an empty file
    // there.
    if (!QFileInfo(path).isFile())
        return fail(Status::CannotOpen, QStringLiteral("no such file ") + path);
    Status status = openDatabase(path, false);
    if (status != Status::Ok)
        return status;
    status = readMeta();
    // Valid meta but inconsistent counts or numbering means the recording itself is broken, so the
    // status becomes Damaged.
    if (status == Status::Ok && !(loadCounts() && rowsNumbered()))
        status = Status::Damaged;
    if (status != Status::Ok) {
        const QString error = mError;
        // On any failure the connection is released, so the lock does not outlive the failed open.
        release();
        return fail(status, error);
    }
    return Status::Ok;
}

RecordingStore::Status RecordingStore::openDatabase(const QString &path, bool creating)
{
    mConnection = nextConnectionName();
    mDb = std::make_unique<QSqlDatabase>(QSqlDatabase::addDatabase(Driver, mConnection));
    mDb->setDatabaseName(path);
    // With a busy timeout of 0, a file locked by another instance fails immediately instead of
    // blocking.
    mDb->setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=0"));
    // mPath is set before opening, so fail() can log the path even when the open itself fails.
    mPath = path;
    if (!mDb->open()) {
        const QString error = mDb->lastError().text();
        release();
        return fail(Status::CannotOpen, error);
    }
    // The exclusive lock is taken by the first write below and held until
    // the file is closed; FULL makes every commit durable against power loss.
    // Rows are appended and read a page at a time: a small page cache does,
    // and a long recording's memory settles within minutes.
    const bool locked =
        exec(QStringLiteral("PRAGMA locking_mode=EXCLUSIVE")) &&
        exec(QStringLiteral("PRAGMA synchronous=FULL")) && exec(QStringLiteral("PRAGMA cache_size=-512")) &&
        (creating || (exec(QStringLiteral("BEGIN EXCLUSIVE")) && exec(QStringLiteral("COMMIT"))));
    // A new file gets its lock from the first write in create; an existing file takes it at once
    // through the empty BEGIN EXCLUSIVE and COMMIT. A cache_size of -512 means 512 KiB. Any
    // failure is classified with a fresh BEGIN EXCLUSIVE: SQLITE_BUSY gives InUse, NOTADB gives
    // Foreign, and anything else gives Damaged. The text returned is the mError of the failed
    // step.
    if (!locked) {
        QSqlQuery probe(*mDb);
        probe.exec(QStringLiteral("BEGIN EXCLUSIVE"));
        const QSqlError error = probe.lastError();
        const QString text = mError;
        release();
        if (isBusy(error))
            return fail(Status::InUse, text);
        return fail(isForeign(error) ? Status::Foreign : Status::Damaged, text);
    }
    return Status::Ok;
}

RecordingStore::Status RecordingStore::readMeta()
{
    QSqlQuery query(*mDb);
    if (!query.exec(QStringLiteral("SELECT key, value FROM meta"))) {
        const QSqlError error = query.lastError();
        mError = error.text();
        // A non-database file, or an SQLite file without a meta table, is Foreign; any other query
        // failure is Damaged.
        return isForeign(error) || error.text().contains(QLatin1String("no such table")) ? Status::Foreign
                                                                                         : Status::Damaged;
    }
    QHash<QString, QString> meta;
    while (query.next())
        meta.insert(query.value(0).toString(), query.value(1).toString());
    // A missing key reads as an empty string, which never equals the non-empty Format or Version,
    // so a file without these keys is Foreign.
    if (meta.value(QStringLiteral("format")) != Format || meta.value(QStringLiteral("version")) != Version) {
        mError = QStringLiteral("not a recording");
        return Status::Foreign;
    }
    mState = meta.value(QStringLiteral("state")) == RecordingState ? State::Recording : State::Stopped;
    mCreated = meta.value(QStringLiteral("created"));
    QSqlQuery check(*mDb);
    // quick_check(1) returns a single row: "ok" when it finds nothing, otherwise the first
    // problem, which becomes mError.
    if (!check.exec(QStringLiteral("PRAGMA quick_check(1)")) || !check.next() ||
        check.value(0).toString() != QLatin1String("ok")) {
        mError = check.lastError().isValid() ? check.lastError().text() : check.value(0).toString();
        return Status::Damaged;
    }
    return Status::Ok;
}

// seq runs 0, 1, ... per device and the index keeps it unique, so MAX(seq) must equal COUNT - 1.
// Example: seqs 0, 1, 2 give count 3 and max 2, which passes; with seq 1 gone, count 2 against max
// 2 fails with "rows missing".
bool RecordingStore::loadCounts()
{
    mCounts.clear();
    // Cleared first, so nothing from an earlier load survives a reload.
    mTotal = 0;
    QSqlQuery query(*mDb);
    if (!query.exec(QStringLiteral("SELECT device, COUNT(*), MAX(seq) FROM rows GROUP BY device"))) {
        mError = query.lastError().text();
        return false;
    }
    while (query.next()) {
        const qint64 count = query.value(1).toLongLong();
        if (query.value(2).toLongLong() != count - 1) {
            mError = QStringLiteral("rows missing");
            return false;
        }
        mCounts.insert(query.value(0).toInt(), count);
        mTotal += count;
    }
    return true;
}

// Rows are only ever added, numbered 1, 2, ... by SQLite: the rows the
// index counted must be exactly those. A file whose table and index went
// apart would show a row at the wrong place; it is refused.
bool RecordingStore::rowsNumbered()
{
    // Example: 5 rows in all need MIN(id) 1 and MAX(id) 5. An empty table, where MIN is NULL,
    // passes only when mTotal is 0.
    QSqlQuery query(*mDb);
    if (!query.exec(QStringLiteral("SELECT MIN(id), MAX(id) FROM rows")) || !query.next()) {
        mError = query.lastError().text();
        return false;
    }
    const bool empty = query.value(0).isNull();
    if (empty ? mTotal == 0 : query.value(0).toLongLong() == 1 && query.value(1).toLongLong() == mTotal)
        return true;
    mError = QStringLiteral("the rows and their index disagree");
    return false;
}

// Commits any pending transaction before releasing; a failed commit is logged inside commit and
// the file is still let go.
void RecordingStore::close()
{
    if (!mDb)
        return;
    commit();
    release();
}

void RecordingStore::release()
{
    // The prepared insert is dropped first and the QSqlDatabase handle is destroyed before
    // removeDatabase, since a live query or handle keeps the connection in use. mPath and mError
    // stay for callers and the log.
    mInsert.reset();
    if (mDb) {
        mDb->close();
        mDb.reset();
        QSqlDatabase::removeDatabase(mConnection);
    }
    mInTransaction = false;
    mCounts.clear();
    mTotal = 0;
}

void RecordingStore::remove()
{
    const QString path = mPath;
    release();
    // QFile::remove on a companion file that does not exist just returns false.
    for (const QString &suffix :
         {QString(), QStringLiteral("-wal"), QStringLiteral("-shm"), QStringLiteral("-journal")})
        QFile::remove(path + suffix);
}

// Returns its status, so callers can write return fail(...); every failure is also logged with the
// path.
RecordingStore::Status RecordingStore::fail(Status status, const QString &detail)
{
    mError = detail;
    LOG_WARN().noquote() << "RecordingStore: " << mPath << ": " << detail;
    return status;
}

bool RecordingStore::exec(const QString &statement)
{
    QSqlQuery query(*mDb);
    if (query.exec(statement))
        return true;
    // describe turns SQLite's native code into a reason the user understands, where one is known.
    mError = describe(query.lastError());
    return false;
}

// While a transaction is open this returns true, so append can call it for every batch and rows
// pile up in one transaction until commit.
bool RecordingStore::begin()
{
    if (mInTransaction)
        return true;
    if (!exec(QStringLiteral("BEGIN")))
        return false;
    mInTransaction = true;
    return true;
}

bool RecordingStore::commit()
{
    // With no connection or no open transaction there is nothing to commit, and that counts as
    // success.
    if (!mDb || !mInTransaction)
        return true;
    mInTransaction = false;
    // The flag is cleared and the timer restarted before COMMIT, so even a failed commit starts a
    // new interval.
    mSinceCommit.start();
    if (exec(QStringLiteral("COMMIT")))
        return true;
    rollBack();
    LOG_WARN().noquote() << "RecordingStore::commit: " << mPath << ": " << mError;
    return false;
}

// Undoes what was not committed (SQLite may have done so already) and
// counts the rows the file holds again, keeping the error that led here.
void RecordingStore::rollBack()
{
    const QString error = mError;
    // ROLLBACK's own result is ignored, because SQLite may have ended the transaction already.
    QSqlQuery(*mDb).exec(QStringLiteral("ROLLBACK"));
    // Reloading the counts drops the in-memory increments for rows that were never committed.
    loadCounts();
    mError = error;
}

bool RecordingStore::setMeta(const QString &key, const QString &value)
{
    QSqlQuery query(*mDb);
    // key is the primary key, so writing an existing key replaces its value; setState relies on
    // this to update "state".
    query.prepare(QStringLiteral("INSERT OR REPLACE INTO meta(key, value) VALUES(?, ?)"));
    query.addBindValue(key);
    query.addBindValue(value);
    if (query.exec())
        return true;
    mError = describe(query.lastError());
    return false;
}

bool RecordingStore::setState(State state)
{
    if (!mDb)
        return false;
    // begin joins any pending append transaction, so those rows are committed together with the
    // state. mState changes only if that commit succeeds.
    const bool ok = begin() && setMeta(QStringLiteral("state"), stateName(state)) && commit();
    if (ok)
        mState = state;
    return ok;
}

// Each row's seq is its device's count before the insert, so a device's rows are numbered 0, 1, 2,
// ... in order. Example: device 3 with 4 stored rows gets seq 4, and its count then becomes 5.
bool RecordingStore::append(const QVector<Row> &rows)
{
    if (!mDb || !begin())
        return false;
    // The insert is prepared once and reused across calls; it is prepared again after a failure or
    // a release.
    if (!mInsert) {
        mInsert = std::make_unique<QSqlQuery>(*mDb);
        mInsert->prepare(
            QStringLiteral("INSERT INTO rows(device, seq, day, ms, cells) VALUES(?, ?, ?, ?, ?)"));
    }
    for (const Row &row : rows) {
        // operator[] inserts a count of 0 for a device seen for the first time.
        qint64 &count = mCounts[row.device];
        mInsert->bindValue(0, row.device);
        mInsert->bindValue(1, count);
        mInsert->bindValue(2, row.day);
        mInsert->bindValue(3, row.msecs);
        mInsert->bindValue(4, row.cells);
        if (!mInsert->exec()) {
            mError = describe(mInsert->lastError());
            // A failed insert drops the prepared query and rolls back the whole uncommitted
            // transaction, including rows from earlier calls since the last commit; the counts are
            // then reloaded from the file.
            mInsert.reset();
            mInTransaction = false;
            rollBack();
            LOG_WARN().noquote() << "RecordingStore::append: " << mPath << ": " << mError;
            return false;
        }
        ++count;
        ++mTotal;
    }
    // An invalid timer means nothing has been committed yet, so the first batch is committed at
    // once. Example: batches every 200 ms commit about every fifth batch, while batches every 2 s
    // commit each one.
    if (!mSinceCommit.isValid() || mSinceCommit.elapsed() >= CommitIntervalMs)
        return commit();
    return true;
}

qint64 RecordingStore::rowCount(int device) const
{
    // A device with no rows gives 0 as QMap's default value.
    return device < 0 ? mTotal : mCounts.value(device);
}

// Reads by position without scanning: for all devices a position is id - 1, since ids run from 1
// to the total; for one device a position is its seq.
QVector<RecordingStore::Row> RecordingStore::rows(int device, qint64 first, int count) const
{
    QVector<Row> found;
    if (!mDb || count <= 0)
        return found;
    QSqlQuery query(*mDb);
    query.setForwardOnly(true);
    if (device < 0) {
        query.prepare(
            QStringLiteral("SELECT day, ms, device, cells, id - 1 FROM rows WHERE id >= ? AND id < ? "
                           "ORDER BY id"));
        // Example: first 10 and count 5 select ids 11 to 15, which come back as positions 10 to
        // 14.
        query.addBindValue(first + 1);
        query.addBindValue(first + 1 + count);
    } else {
        query.prepare(
            QStringLiteral("SELECT day, ms, device, cells, seq FROM rows WHERE device = ? AND seq >= ? "
                           "AND seq < ? ORDER BY seq"));
        query.addBindValue(device);
        query.addBindValue(first);
        query.addBindValue(first + count);
    }
    // A failed query returns no rows.
    if (!query.exec())
        return found;
    found.reserve(count);
    // A damaged index could hand out another battery's row or skip one: the
    // rows end before the first that is not the one asked for.
    while (query.next()) {
        const Row row{query.value(0).toLongLong(), query.value(1).toInt(), query.value(2).toInt(),
                      query.value(3).toByteArray()};
        // Each row must be at the next expected position (first, first + 1, ...) and, for a single
        // device, must also carry that device's number.
        if (query.value(4).toLongLong() != first + found.size() || (device >= 0 && row.device != device))
            break;
        found.append(row);
    }
    return found;
}

// Opens the file in a temporary store, which takes the exclusive lock and drops it on return, so a
// file held by a running instance gives InUse. state, created, rows and devices are filled in only
// when the open succeeded.
RecordingStore::Summary RecordingStore::inspect(const QString &path)
{
    RecordingStore store;
    Summary summary;
    summary.path = path;
    summary.status = store.open(path);
    summary.error = store.errorText();
    if (summary.status == Status::Ok) {
        summary.state = store.state();
        summary.created = store.created();
        summary.rows = store.rowCount();
        summary.devices = store.devices();
    }
    return summary;
}

QStringList RecordingStore::files(const QString &folder)
{
    QStringList paths;
    const QDir dir(folder);
    // Name order is creation order, because every name carries the fixed-width timestamp right
    // after the prefix.
    for (const QString &name :
         dir.entryList({FilePrefix + QLatin1Char('*') + FileSuffix}, QDir::Files, QDir::Name))
        paths << dir.filePath(name);
    return paths;
}

QVector<RecordingStore::Summary> RecordingStore::leftOver(const QString &folder)
{
    QVector<Summary> found;
    for (const QString &path : files(folder)) {
        const Summary summary = inspect(path);
        // Files that another running instance holds are skipped; every other file, damaged and
        // foreign ones included, is reported.
        if (summary.status != Status::InUse)
            found << summary;
    }
    return found;
}

QString RecordingStore::statusText(Status status, const QString &path)
{
    // Ok has no message; the other messages show the path with the platform's separators.
    const QString name = QDir::toNativeSeparators(path);
    switch (status) {
    case Status::Ok:
        return QString();
    case Status::CannotOpen:
        return QCoreApplication::translate("RecordingStore", "The recording file %1 cannot be written: the "
                                                             "folder is missing or not writable, or the disk "
                                                             "is full.")
            .arg(name);
    case Status::Foreign:
        return QCoreApplication::translate("RecordingStore",
                                           "The file %1 is not a recording of this program.")
            .arg(name);
    case Status::Damaged:
        return QCoreApplication::translate("RecordingStore", "The recording file %1 is damaged.").arg(name);
    case Status::InUse:
        return QCoreApplication::translate(
                   "RecordingStore", "The recording file %1 is in use by another instance of the program.")
            .arg(name);
    }
    // Reached only for a value outside the enum.
    return QString();
}
