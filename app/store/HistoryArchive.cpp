/*
 * Keeps battery history in an SQLite file through Qt SQL. open creates the folder and opens a
 * connection with its own name. In one transaction it sets up the tables and the meta rows, then
 * it accepts the file only if meta names this format and version. beginReadout adds a readout row
 * and returns its id. addEvent appends record blobs to that readout, numbered in the order they
 * are added. readouts and events read them back. Each instance owns one connection, released on
 * reopening and on destruction, and the last error text is kept in mError.
 */
#include "store/HistoryArchive.h"

#include "logging/Log.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <atomic>

namespace {

// These must equal the values that Schema inserts; INSERT OR IGNORE keeps an existing file's meta
// rows, so a file with other values fails the check in open.
const QString Format = QStringLiteral("orvalix-history");
const QString Version = QStringLiteral("1");

// Run in order inside one transaction. IF NOT EXISTS and OR IGNORE make reopening an existing
// archive change nothing.
const char *const Schema[] = {
    "CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS readouts(id INTEGER PRIMARY KEY, device INTEGER NOT NULL, "
    "battery_code TEXT NOT NULL, model_code TEXT NOT NULL, read_at TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS events(readout INTEGER NOT NULL, seq INTEGER NOT NULL, "
    "record BLOB NOT NULL, PRIMARY KEY(readout, seq))",
    "INSERT OR IGNORE INTO meta(key, value) VALUES('format', 'orvalix-history')",
    "INSERT OR IGNORE INTO meta(key, value) VALUES('version', '1')",
};

// QSqlDatabase registers connections by name for the whole process, so each instance needs its own
// name; the counter is atomic so instances in different threads get distinct names.
QString nextConnectionName()
{
    static std::atomic<int> counter{0};
    return QStringLiteral("orvalix-history-%1").arg(counter++);
}

} // namespace

HistoryArchive::HistoryArchive() = default;

HistoryArchive::~HistoryArchive()
{
    release();
}

// The handle is closed and dropped before removeDatabase, which expects no handle of the
// connection to remain in use.
void HistoryArchive::release()
{
    if (!mDb)
        return;
    mDb->close();
    mDb.reset();
    QSqlDatabase::removeDatabase(mConnection);
}

bool HistoryArchive::exec(const QString &statement)
{
    QSqlQuery query(*mDb);
    if (query.exec(statement))
        return true;
    mError = query.lastError().text();
    return false;
}

bool HistoryArchive::open(const QString &path)
{
    release();
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        mError = QStringLiteral("cannot create the folder of ") + path;
        return false;
    }
    mConnection = nextConnectionName();
    mDb = std::make_unique<QSqlDatabase>(QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), mConnection));
    mDb->setDatabaseName(path);
    // The comma expression records the driver's error and yields false, so every later step is
    // skipped.
    bool ok = mDb->open() || (mError = mDb->lastError().text(), false);
    ok = ok && exec(QStringLiteral("PRAGMA journal_mode=WAL")) && exec(QStringLiteral("BEGIN IMMEDIATE"));
    for (const char *statement : Schema)
        ok = ok && exec(QLatin1String(statement));
    // When any step failed, COMMIT is not run and release closes the connection with the
    // transaction still open.
    ok = ok && exec(QStringLiteral("COMMIT"));
    if (ok) {
        QSqlQuery query(*mDb);
        // Ordered by key, 'format' comes before 'version', so the first row is checked against
        // Format and the second against Version; a missing row makes next() false.
        ok = query.exec(
                 QStringLiteral("SELECT value FROM meta WHERE key IN ('format', 'version') ORDER BY key")) &&
             query.next() && query.value(0).toString() == Format && query.next() &&
             query.value(0).toString() == Version;
        if (!ok)
            mError = QStringLiteral("not a history archive");
    }
    if (!ok) {
        LOG_WARN().noquote() << "HistoryArchive::open: " << path << ": " << mError;
        release();
    }
    return ok;
}

// Returns the new row's id, or -1 when no archive is open or the insert fails; read_at is stored
// as ISO text.
qint64 HistoryArchive::beginReadout(int device, const QString &batteryCode, const QString &modelCode,
                                    const QDateTime &readAt)
{
    if (!mDb)
        return -1;
    QSqlQuery query(*mDb);
    query.prepare(
        QStringLiteral("INSERT INTO readouts(device, battery_code, model_code, read_at) VALUES(?, ?, ?, ?)"));
    query.addBindValue(device);
    query.addBindValue(batteryCode);
    query.addBindValue(modelCode);
    query.addBindValue(readAt.toString(Qt::ISODate));
    if (!query.exec()) {
        mError = query.lastError().text();
        LOG_WARN().noquote() << "HistoryArchive::beginReadout: " << mError;
        return -1;
    }
    return query.lastInsertId().toLongLong();
}

// seq is the number of events the readout already has, giving 0, 1, 2 and so on. A negative
// readout, such as the -1 from a failed beginReadout, is refused.
bool HistoryArchive::addEvent(qint64 readout, const QByteArray &record)
{
    if (!mDb || readout < 0)
        return false;
    QSqlQuery query(*mDb);
    query.prepare(
        QStringLiteral("INSERT INTO events(readout, seq, record) VALUES(?, (SELECT COUNT(*) FROM events "
                       "WHERE readout = ?), ?)"));
    query.addBindValue(readout);
    query.addBindValue(readout);
    query.addBindValue(record);
    if (query.exec())
        return true;
    mError = query.lastError().text();
    LOG_WARN().noquote() << "HistoryArchive::addEvent: " << mError;
    return false;
}

// Newest readout first, each with its event count. A failed query gives an empty list, the same as
// with no archive open.
QVector<HistoryArchive::Readout> HistoryArchive::readouts() const
{
    QVector<Readout> found;
    if (!mDb)
        return found;
    QSqlQuery query(*mDb);
    if (!query.exec(QStringLiteral("SELECT r.id, r.device, r.battery_code, r.model_code, r.read_at, "
                                   "(SELECT COUNT(*) FROM events e WHERE e.readout = r.id) FROM readouts r "
                                   "ORDER BY r.id DESC")))
        return found;
    while (query.next())
        found.append({query.value(0).toLongLong(), query.value(1).toInt(), query.value(2).toString(),
                      query.value(3).toString(),
                      QDateTime::fromString(query.value(4).toString(), Qt::ISODate), query.value(5).toInt()});
    return found;
}

QVector<QByteArray> HistoryArchive::events(qint64 readout) const
{
    QVector<QByteArray> found;
    if (!mDb)
        return found;
    QSqlQuery query(*mDb);
    query.prepare(QStringLiteral("SELECT record FROM events WHERE readout = ? ORDER BY seq"));
    query.addBindValue(readout);
    if (!query.exec())
        return found;
    while (query.next())
        found << query.value(0).toByteArray();
    return found;
}
