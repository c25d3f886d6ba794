#pragma once

#include <QSaveFile>
#include <QStringList>

#include <functional>
#include <memory>

// The one writer of the program's CSV exports: fields joined with ",",
// lines ended with CR LF, UTF-8 without byte-order mark.
//
// Lines go to a temporary file beside the target; commit() puts it in the
// target's place only when every line was written, so a full disk or a
// crash never leaves half a file under the user's name and an existing
// file survives a failed save.
class CsvFile
{
public:
    // Results of writeTable.
    static constexpr int Written = 0;
    static constexpr int OpenFailed = -1;
    static constexpr int WriteFailed = -2;

    CsvFile() = default;
    // Discards what was written unless it was committed.
    ~CsvFile();
    CsvFile(const CsvFile &) = delete;
    CsvFile &operator=(const CsvFile &) = delete;

    // 0 on success, -1 (logged) when the file cannot be created.
    int open(const QString &path);
    // 0 when the line reached the file, -1 (logged) without an open file or
    // when writing failed; after a failure the file will not be committed.
    int appendLine(const QStringList &fields);
    // 0 once the target holds every line, else -1 (logged); closes the file.
    int commit();

    // The line of these fields, CR LF included. A field holding a comma, a
    // quote or a line break is quoted (quotes doubled) so that it stays one
    // field; every other field is written as it is.
    static QString line(const QStringList &fields);

    // Writes the header and rows 0 to rowCount - 1 to path and commits:
    // Written, OpenFailed or WriteFailed.
    static int writeTable(const QString &path, const QStringList &header, int rowCount,
                          const std::function<QStringList(int)> &row);

private:
    std::unique_ptr<QSaveFile> mFile;
    bool mFailed = false;
};
