/*
 * Splits an image into packages and precomputes the CRC-32 register after each one; frames() later
 * rebuilds a single package's frames on demand through packageFrames().
 */
#include "can/ImagePackages.h"

#include "Checksum.h"

#include <QtEndian>

namespace {

constexpr char Padding = char(0xFF);
constexpr char TrailerMark = char(0xFF);

} // namespace

ImagePackages::ImagePackages(const QByteArray &image) : mImage(image)
{
    quint32 crc = Checksum::Crc32Start;
    // A 500-byte image gives packages of 248, 248 and 4 bytes, and so three register values.
    for (int offset = 0; offset < image.size(); offset += PackageSize) {
        crc = Checksum::crc32Update(crc, image.mid(offset, PackageSize));
        mRunningCrc.append(crc);
    }
}

QVector<QByteArray> ImagePackages::frames(int package) const
{
    return packageFrames(mImage.mid(package * PackageSize, PackageSize), package);
}

QVector<QByteArray> ImagePackages::packageFrames(const QByteArray &bytes, int package)
{
    QByteArray padded = bytes;
    const int rest = padded.size() % BytesPerFrame;
    if (rest)
        padded.append(BytesPerFrame - rest, Padding);
    QVector<QByteArray> frames;
    // A full package of 248 bytes is padded to 252 and yields frames 0..35 plus the trailer; empty
    // bytes yield the trailer alone.
    for (int i = 0; i * BytesPerFrame < padded.size(); ++i)
        frames.append(char(i) + padded.mid(i * BytesPerFrame, BytesPerFrame));
    QByteArray trailer(8, TrailerMark);
    qToBigEndian(quint16(bytes.size()), trailer.data() + 1);
    qToBigEndian(quint16(package), trailer.data() + 3);
    qToBigEndian(Checksum::xmodem(bytes), trailer.data() + 5);
    frames.append(trailer);
    return frames;
}
