#pragma once

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>

// Reference S-record files made by srec_cat (Debian's srecord package) from
// a binary image: S3 records of 16 bytes from address 0x08000000, an S5
// record count and an S7 start record.
namespace SrecCat {

inline bool available()
{
    return !QStandardPaths::findExecutable(QStringLiteral("srec_cat")).isEmpty();
}

// Writes image as binPath and its S-records as s19Path; false on failure.
inline bool convert(const QByteArray &image, const QString &binPath, const QString &s19Path,
                    bool withEnd = true)
{
    QFile bin(binPath);
    if (!bin.open(QIODevice::WriteOnly) || bin.write(image) != image.size())
        return false;
    bin.close();
    QStringList arguments{binPath, "-binary",   "-offset",           "0x08000000", "-o",
                          s19Path, "-motorola", "-address-length=4", "-obs=16"};
    if (withEnd)
        arguments << "-execution-start-address=0x08000000";
    return QProcess::execute(QStandardPaths::findExecutable(QStringLiteral("srec_cat")), arguments) == 0;
}

} // namespace SrecCat
