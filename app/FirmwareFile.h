#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>

// Reads the two upgrade file formats. A binary image (.bin) is taken whole;
// it starts with the 5-byte boot version it needs. An S-record file (.s19)
// gives the lines streamed to the boot loader (its S1, S2, S3 and S5
// records, each with its line terminator), their check value (the sum of
// their bytes taken as signed) and the version found in the first record
// whose address begins with 0x08.
//
// Every non-empty line must be a record of a known type (S0 to S9 but S4)
// with sound hexadecimal digits, a byte count that fits its address size and
// the data, and its checksum; the file must end with an S7, S8 or S9 record.
// So a damaged or truncated file never reaches a battery's flash.
class FirmwareFile
{
public:
    static constexpr int BootVersionSize = 5;
    static constexpr int VersionSize = 7;
    // The image travels in packages of 248 bytes whose numbers are 16 bits:
    // from 0 on CAN, from 1 on the serial line, so 65,535 packages fit both.
    static constexpr int PackageSize = 248;
    static constexpr int MaxPackages = 65535;

    enum class Error
    {
        None,
        CannotOpen,
        TooShort,    // a binary image without a boot version
        TooLarge,    // a binary image of more packages than can be numbered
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
    // True when every package of the image gets its own number.
    static bool fitsPackageNumbers(qint64 imageSize);
    // Latin-1 text up to the first zero byte.
    static QString text(const QByteArray &bytes);
};
