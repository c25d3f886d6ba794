#pragma once

#include <QByteArray>
#include <QVector>

// A firmware image cut for the CAN image upgrade: packages of 248 bytes
// (the last may be shorter), each sent as numbered 8-byte frames carrying 7
// image bytes (padded with 0xFF) and a trailer with the package's length,
// number and CRC-16/XMODEM. Beside each package the CRC-32 register running
// over the image up to its end, which the battery answers with. A package's
// frames are made when it is sent: kept for the whole image they would take
// ten times its size.
class ImagePackages
{
public:
    static constexpr int PackageSize = 248;
    static constexpr int BytesPerFrame = 7;

    explicit ImagePackages(const QByteArray &image = QByteArray());

    int count() const { return mRunningCrc.size(); }
    QVector<QByteArray> frames(int package) const;
    quint32 runningCrc(int package) const { return mRunningCrc.at(package); }

    static QVector<QByteArray> packageFrames(const QByteArray &bytes, int package);

private:
    QByteArray mImage;
    QVector<quint32> mRunningCrc;
};
