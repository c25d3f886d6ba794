#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Reads the two upgrade file formats. A binary image (.bin) is taken whole;
// it starts with the 5-byte boot version it needs. An S-record file (.s19)
// gives the lines streamed to the boot loader (its S1, S2, S3 and S5
// records, each with its line terminator), their check value (the sum of
// their bytes taken as signed) and the version found in the first record
// whose address begins with 0x08.
//
// Every kept record is checked before anything is sent: hexadecimal digits,
// byte count, checksum, and the file must end with an S7, S8 or S9 record,
// so that a damaged or truncated file never reaches a battery's flash.
class FirmwareFile
{
public:
    static constexpr int BootVersionSize = 5;
    static constexpr int VersionSize = 7;

    enum class Error
    {
        None,
        CannotOpen,
        TooShort,    // a binary image without a boot version
        NoData,      // no S1, S2, S3 or S5 record
        Damaged,     // a kept record that is not well formed
        NoEndRecord, // no S7, S8 or S9 record: cut short
    };

    struct Parsed
    {
        Error error = Error::None;
        int line = 0; // the first damaged line, from 1
        QByteArray image;
        QStringList lines;
        quint32 checkValue = 0;
        QByteArray version; // empty when no record's address begins with 0x08
    };

    static Parsed parseBinary(const QString &path);
    static Parsed parseSRecord(const QString &path);
    // One record line with or without its terminator.
    static bool isWellFormed(const QByteArray &line);
    // Latin-1 text up to the first zero byte.
    static QString text(const QByteArray &bytes);
};
