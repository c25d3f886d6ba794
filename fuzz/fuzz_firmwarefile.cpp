// The two upgrade file readers: whatever a user picks, a file is either
// refused or every line that would reach a battery is a sound record.
#include "FirmwareFile.h"
#include "FuzzSupport.h"

#include <QList>

using FuzzSupport::require;

namespace {

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Address bytes of each record type S0..S9.
constexpr int kAddressBytes[10] = {2, 2, 3, 4, -1, 2, 3, 4, 3, 2};

// An S-record written out by hand from its definition, independent of the
// reader: type digit, byte count, address, data, ones' complement checksum.
bool soundRecord(const QByteArray &line)
{
    if (line.size() < 4 || line.at(0) != 'S' || line.at(1) < '0' || line.at(1) > '9')
        return false;
    const int addressBytes = kAddressBytes[line.at(1) - '0'];
    if (addressBytes < 0 || (line.size() - 2) % 2)
        return false;
    QList<int> bytes;
    for (int i = 2; i < line.size(); i += 2) {
        const int high = hexValue(line.at(i));
        const int low = hexValue(line.at(i + 1));
        if (high < 0 || low < 0)
            return false;
        bytes << (high * 16 + low);
    }
    if (bytes.first() != bytes.size() - 1 || bytes.first() < addressBytes + 1)
        return false;
    int sum = 0;
    for (int b : bytes)
        sum += b;
    return (sum & 0xFF) == 0xFF;
}

// Blanks at a line's end are no part of its record.
QByteArray withoutTerminator(QByteArray line)
{
    while (!line.isEmpty() && QChar::isSpace(uchar(line.back())))
        line.chop(1);
    return line;
}

void checkSRecord(const QString &path, const QByteArray &content)
{
    const FirmwareFile::Parsed parsed = FirmwareFile::parseSRecord(path);
    if (parsed.error != FirmwareFile::Error::None) {
        require(parsed.lines.isEmpty() || parsed.error != FirmwareFile::Error::Damaged || parsed.line > 0,
                "a damaged file names its line");
        return;
    }
    require(!parsed.lines.isEmpty(), "an accepted file has data");
    quint32 check = 0;
    for (const QString &line : parsed.lines) {
        const QByteArray bytes = line.toLatin1();
        require(soundRecord(withoutTerminator(bytes)), "every line sent is a sound record");
        for (const char c : bytes)
            check += quint32(qint32(qint8(c)));
    }
    require(check == parsed.checkValue, "the check value covers exactly the lines sent");
    // Nothing of an accepted file is passed over: a line that is not a sound
    // record would leave a gap the battery cannot see.
    for (const QByteArray &line : content.split('\n')) {
        const QByteArray record = withoutTerminator(line);
        if (!record.isEmpty())
            require(soundRecord(record), "an accepted file holds only sound records");
    }
}

void checkBinary(const QString &path, const QByteArray &content)
{
    const FirmwareFile::Parsed parsed = FirmwareFile::parseBinary(path);
    const bool accepted = parsed.error == FirmwareFile::Error::None;
    require(accepted == (content.size() >= FirmwareFile::BootVersionSize),
            "only a boot version's room matters");
    if (accepted)
        require(parsed.image == content, "an image is taken whole");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray content(reinterpret_cast<const char *>(data), int(size));
    checkSRecord(FuzzSupport::writeFile(QStringLiteral("firmware.s19"), data, size), content);
    checkBinary(FuzzSupport::writeFile(QStringLiteral("firmware.bin"), data, size), content);
    return 0;
}
