#include "FirmwareFile.h"

#include <QFile>

namespace {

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

} // namespace

FirmwareFile::Parsed FirmwareFile::parseBinary(const QString &path)
{
    Parsed parsed;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        parsed.error = Error::CannotOpen;
        return parsed;
    }
    parsed.image = file.readAll();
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
    for (int number = 1; !file.atEnd(); ++number) {
        const QByteArray line = file.readLine();
        ended = ended || (isEndRecord(line) && isWellFormed(line));
        if (!isKept(line))
            continue;
        if (!isWellFormed(line)) {
            parsed.error = Error::Damaged;
            parsed.line = number;
            return parsed;
        }
        const int zero = line.indexOf('\0');
        parsed.lines << QString::fromLatin1(zero < 0 ? line : line.left(zero));
        for (const char c : line)
            parsed.checkValue += quint32(qint32(qint8(c)));
        if (!versionSeen && line.mid(4, 2) == "08") {
            versionSeen = true;
            parsed.version = QByteArray::fromHex(line.mid(12, 2 * VersionSize));
        }
    }
    if (parsed.lines.isEmpty())
        parsed.error = Error::NoData;
    else if (!ended)
        parsed.error = Error::NoEndRecord;
    return parsed;
}

bool FirmwareFile::isWellFormed(const QByteArray &line)
{
    const QByteArray record = line.trimmed();
    if (record.size() < 4 || record.size() % 2 || record.at(0) != 'S' || !isHexDigits(record.mid(1)))
        return false;
    const QByteArray bytes = QByteArray::fromHex(record.mid(2));
    if (quint8(bytes.at(0)) != bytes.size() - 1 || bytes.size() < 2)
        return false;
    quint8 sum = 0;
    for (const char c : bytes)
        sum = quint8(sum + quint8(c));
    return sum == 0xFF;
}

QString FirmwareFile::text(const QByteArray &bytes)
{
    const int zero = bytes.indexOf('\0');
    return QString::fromLatin1(zero < 0 ? bytes : bytes.left(zero));
}
