/*
 * Loads an upgrade file into a Parsed result, taking it either whole (binary) or record by record
 * (S-record), and reports the first problem as an Error. parseSRecord checks each non-blank line
 * with isWellFormed before anything else. It then keeps the data records as text with their
 * terminators, sums their bytes into checkValue and notes whether an end record appeared. The
 * anonymous helpers only classify or trim lines. fitsPackageNumbers bounds a binary image before
 * it is read.
 */
#include "FirmwareFile.h"

#include <QFile>

namespace {

// Address bytes of record types S0 to S9; S4 does not exist.
constexpr int AddressBytes[10] = {2, 2, 3, 4, -1, 2, 3, 4, 3, 2};

bool isKept(const QByteArray &line)
{
    return line.startsWith("S1") || line.startsWith("S2") || line.startsWith("S3") || line.startsWith("S5");
}

bool isEndRecord(const QByteArray &line)
{
    return line.startsWith("S7") || line.startsWith("S8") || line.startsWith("S9");
}

bool isHexDigits(const QByteArray &text)
{
    for (const char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

// The line without its terminator and any blanks before it.
QByteArray withoutTerminator(const QByteArray &line)
{
    int end = line.size();
    // QChar::isSpace also takes '\r', so "\r\n" endings are stripped as fully as "\n".
    while (end > 0 && QChar::isSpace(uchar(line.at(end - 1))))
        --end;
    return line.left(end);
}

} // namespace

FirmwareFile::Parsed FirmwareFile::parseBinary(const QString &path)
{
    Parsed parsed;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        parsed.error = Error::CannotOpen;
        return parsed;
    }
    // Checked before readAll, so an oversized file is never loaded.
    if (!fitsPackageNumbers(file.size())) {
        parsed.error = Error::TooLarge;
        return parsed;
    }
    parsed.image = file.readAll();
    // The image stays filled even when it is too short; only error tells.
    if (parsed.image.size() < BootVersionSize)
        parsed.error = Error::TooShort;
    return parsed;
}

FirmwareFile::Parsed FirmwareFile::parseSRecord(const QString &path)
{
    Parsed parsed;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        parsed.error = Error::CannotOpen;
        return parsed;
    }
    bool ended = false;
    bool versionSeen = false;
    // number counts every line, blank ones included, so line matches the file's own numbering.
    for (int number = 1; !file.atEnd(); ++number) {
        const QByteArray line = file.readLine();
        // A line that is not a record could be a record damaged in transit:
        // skipping it would leave a gap in the image.
        if (withoutTerminator(line).isEmpty())
            continue;
        // Parsing stops at the first bad line; the lines already kept stay in parsed.
        if (!isWellFormed(line)) {
            parsed.error = Error::Damaged;
            parsed.line = number;
            return parsed;
        }
        // Tested before isKept, since end records are not kept; one anywhere in the file counts.
        ended = ended || isEndRecord(line);
        if (!isKept(line))
            continue;
        const int zero = line.indexOf('\0');
        parsed.lines << QString::fromLatin1(zero < 0 ? line : line.left(zero));
        // The terminator's bytes are summed too, and the sum wraps modulo 2^32.
        for (const char c : line)
            parsed.checkValue += quint32(qint32(qint8(c)));
        // Characters 4 and 5 hold the first address byte. The version is taken from the 14 hex
        // digits starting at character 12, which follow a 4-byte S3 address, and decodes to at
        // most 7 bytes.
        if (!versionSeen && line.mid(4, 2) == "08") {
            versionSeen = true;
            parsed.version = QByteArray::fromHex(line.mid(12, 2 * VersionSize));
        }
    }
    // A file with no kept record reports NoData even when it also lacks an end record.
    if (parsed.lines.isEmpty())
        parsed.error = Error::NoData;
    else if (!ended)
        parsed.error = Error::NoEndRecord;
    return parsed;
}

bool FirmwareFile::isWellFormed(const QByteArray &line)
{
    const QByteArray record = withoutTerminator(line);
    if (record.size() < 4 || record.size() % 2 || record.at(0) != 'S' || record.at(1) < '0' ||
        record.at(1) > '9' || !isHexDigits(record.mid(2)))
        return false;
    const int addressBytes = AddressBytes[record.at(1) - '0'];
    const QByteArray bytes = QByteArray::fromHex(record.mid(2));
    // The count byte must equal the number of bytes after it: address, data and checksum. Example:
    // S1040000AA51 gives the bytes 04 00 00 AA 51, five bytes for a count of 4, and their sum
    // 04+AA+51 is 0xFF, so it passes.
    if (addressBytes < 0 || quint8(bytes.at(0)) != bytes.size() - 1 || bytes.size() < 2 + addressBytes)
        return false;
    quint8 sum = 0;
    for (const char c : bytes)
        sum = quint8(sum + quint8(c));
    return sum == 0xFF;
}

bool FirmwareFile::fitsPackageNumbers(qint64 imageSize)
{
    // 65,535 × 248 = 16,252,680 bytes fit; one byte more does not.
    return imageSize <= qint64(MaxPackages) * PackageSize;
}

QString FirmwareFile::text(const QByteArray &bytes)
{
    const int zero = bytes.indexOf('\0');
    return QString::fromLatin1(zero < 0 ? bytes : bytes.left(zero));
}
