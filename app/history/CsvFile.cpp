/*
 * Writes CSV through a QSaveFile, so lines land in a temporary file and reach the target path only
 * on commit. The call order is open, then appendLine for each line, then commit. Destroying the
 * object before commit, or calling open again, drops the QSaveFile and discards what was written.
 * A failed append cancels the save and sets mFailed, so the later commit returns -1 without
 * touching the target.
 */
#include "history/CsvFile.h"

#include "logging/Log.h"

namespace {

const QString Separator = QStringLiteral(",");
const QString LineEnd = QStringLiteral("\r\n");
const QString Quote = QStringLiteral("\"");

bool needsQuotes(const QString &field)
{
    for (const QChar c : field) {
        if (c == QLatin1Char(',') || c == QLatin1Char('"') || c == QLatin1Char('\r') ||
            c == QLatin1Char('\n'))
            return true;
    }
    return false;
}

QString quoted(const QString &field)
{
    if (!needsQuotes(field))
        return field;
    QString text = field;
    // Example: a"b becomes "a""b" and x,y becomes "x,y"; other text passes through untouched.
    return Quote + text.replace(Quote, Quote + Quote) + Quote;
}

} // namespace

CsvFile::~CsvFile()
{
    if (mFile)
        mFile->cancelWriting();
}

int CsvFile::open(const QString &path)
{
    mFile = std::make_unique<QSaveFile>(path);
    mFailed = false;
    if (!mFile->open(QIODevice::WriteOnly)) {
        LOG_WARN().noquote() << "CsvFile::open: failed to open file: " << path;
        mFile.reset();
        return -1;
    }
    return 0;
}

int CsvFile::appendLine(const QStringList &fields)
{
    if (!mFile) {
        LOG_WARN() << "CsvFile::appendLine: file not open yet.";
        return -1;
    }
    // UTF-8 without byte-order mark; flushed so that the line is in the file
    // when the call returns.
    const QByteArray bytes = line(fields).toUtf8();
    if (mFile->write(bytes) != bytes.size() || !mFile->flush() || mFile->error() != QFileDevice::NoError) {
        LOG_WARN().noquote() << "CsvFile::appendLine: failed to write file: " << mFile->fileName();
        mFailed = true;
        mFile->cancelWriting();
        return -1;
    }
    return 0;
}

int CsvFile::commit()
{
    if (!mFile) {
        LOG_WARN() << "CsvFile::commit: file not open yet.";
        return -1;
    }
    const QString path = mFile->fileName();
    // The short circuit keeps a failed file from being committed. Resetting afterwards makes any
    // later append or commit report that no file is open.
    const bool committed = !mFailed && mFile->commit();
    mFile.reset();
    if (!committed) {
        LOG_WARN().noquote() << "CsvFile::commit: failed to write file: " << path;
        return -1;
    }
    return 0;
}

QString CsvFile::line(const QStringList &fields)
{
    QStringList written;
    written.reserve(fields.size());
    for (const QString &field : fields)
        written << quoted(field);
    return written.join(Separator) + LineEnd;
}

int CsvFile::writeTable(const QString &path, const QStringList &header, int rowCount,
                        const std::function<QStringList(int)> &row)
{
    // A local writer: an early return destroys it before commit, so a failed table never replaces
    // the target.
    CsvFile file;
    if (file.open(path) != 0)
        return OpenFailed;
    if (file.appendLine(header) != 0)
        return WriteFailed;
    for (int i = 0; i < rowCount; ++i) {
        if (file.appendLine(row(i)) != 0)
            return WriteFailed;
    }
    return file.commit() == 0 ? Written : WriteFailed;
}
