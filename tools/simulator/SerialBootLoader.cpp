/*
 * Runs the boot loader protocol over a serial port. onReadyRead cuts complete frames out of the
 * stream, handle applies the configured upgrade faults per step, answer builds the status for each
 * function, and reply frames it and writes it after an optional line-time delay. The image grows
 * in m_image from prepare onward; the CRC request hands its first bytes to the battery.
 */
#include "SerialBootLoader.h"

#include "ImageChecksums.h"
#include "SimulatedBattery.h"

#include <QThread>
#include <QTimer>

namespace {

// Header 4, length 1, CRC 2 and CR LF 2 bytes around the data.
constexpr int Overhead = 9;
constexpr int PackageSize = 248;
constexpr char Accepted = 1;
constexpr char Refused = 0;
constexpr int BitsPerByte = 10; // start, eight data bits, stop

quint16 littleEndian16(const QByteArray &data, int at)
{
    return quint16(quint8(data.at(at)) | quint8(data.at(at + 1)) << 8);
}

} // namespace

SerialBootLoader::SerialBootLoader(SimulatedBattery *battery, QObject *parent)
    : QObject(parent), m_battery(battery)
{
}

bool SerialBootLoader::open(const QString &path, QString *error)
{
    m_port = new QSerialPort(path, this);
    m_port->setBaudRate(115200);
    if (!m_port->open(QIODevice::ReadWrite)) {
        *error = m_port->errorString();
        delete m_port;
        m_port = nullptr;
        return false;
    }
    connect(m_port, &QSerialPort::readyRead, this, &SerialBootLoader::onReadyRead);
    return true;
}

QByteArray SerialBootLoader::frame(const QByteArray &data)
{
    QByteArray bytes = QByteArray::fromHex("aa550050");
    bytes.append(char(data.size()));
    bytes += data;
    // The CRC covers everything from the fourth header byte through the data and goes out low byte
    // first.
    const quint16 crc = ImageChecksums::xmodem(bytes.mid(3));
    bytes.append(char(crc & 0xFF));
    bytes.append(char(crc >> 8));
    bytes += "\r\n";
    return bytes;
}

// Garbage is dropped up to the next header; frames with a bad CRC are
// dropped whole, as a boot loader would.
void SerialBootLoader::onReadyRead()
{
    m_buffer += m_port->readAll();
    for (;;) {
        const int start = m_buffer.indexOf(QByteArray::fromHex("aa55"));
        if (start < 0) {
            m_buffer.clear();
            return;
        }
        m_buffer.remove(0, start);
        if (m_buffer.size() < Overhead)
            return;
        const int length = quint8(m_buffer.at(4));
        if (m_buffer.size() < length + Overhead)
            return;
        const QByteArray request = m_buffer.left(length + Overhead);
        m_buffer.remove(0, length + Overhead);
        // Frames with a bad CRC or too short to hold function and argument are dropped; the buffer
        // has already moved past them.
        if (ImageChecksums::xmodem(request.mid(3, length + 2)) != littleEndian16(request, 5 + length) ||
            length < 4)
            continue;
        const QByteArray data = request.mid(5, length);
        handle(littleEndian16(data, 0), littleEndian16(data, 2), data.mid(4), request.size());
        if (!m_port)
            return;
    }
}

void SerialBootLoader::handle(quint16 function, quint16 argument, const QByteArray &payload, int requestSize)
{
    static const char *const steps[] = {"", "boot", "prepare", "package", "package", "package", "check"};
    if (function < 1 || function > 6)
        return;
    // Start, data and end frames count packages from argument 1, so package 0 is the first.
    const int package = function >= 3 && function <= 5 ? argument - 1 : -1;
    switch (m_faults.action(QLatin1String(steps[function]), package)) {
    case UpgradeFaults::Action::Mute:
        return;
    case UpgradeFaults::Action::Refuse:
        // A refused version query answers seven zero bytes; every other step answers one.
        reply(function == 1 ? QByteArray(7, Refused) : QByteArray(1, Refused), requestSize);
        return;
    default:
        reply(answer(function, argument, payload), requestSize);
    }
}

QByteArray SerialBootLoader::answer(quint16 function, quint16 argument, const QByteArray &payload)
{
    switch (function) {
    case 1: {
        QByteArray version = m_battery->bootVersion().left(SimulatedBattery::BootVersionSize);
        return QByteArray(1, Accepted) + '\0' + version;
    }
    case 2:
        m_image.clear();
        return QByteArray(1, Accepted);
    case 6:
        return checkImage(payload);
    default:
        // Packages arrive in order; one sent again after a lost answer is
        // taken once.
        if (argument < 1 || payload.size() > PackageSize)
            return QByteArray(1, Refused);
        // Package 3 is taken only when exactly 496 bytes are in; a higher offset would leave a gap
        // and is refused, a lower one is a resend and is accepted without appending.
        if ((argument - 1) * PackageSize == m_image.size())
            m_image += payload;
        else if ((argument - 1) * PackageSize > m_image.size())
            return QByteArray(1, Refused);
        return QByteArray(1, Accepted);
    }
}

QByteArray SerialBootLoader::checkImage(const QByteArray &payload)
{
    if (payload.size() < 2)
        return QByteArray(1, Refused);
    // A 70000-byte image is checked over its first 4464 bytes.
    const quint16 crc = ImageChecksums::xmodem(m_image.left(m_image.size() & 0xFFFF));
    if (crc != littleEndian16(payload, 0))
        return QByteArray(1, Refused);
    m_battery->installImage(m_image.left(SimulatedBattery::ImageHeaderSize));
    return QByteArray(1, Accepted);
}

void SerialBootLoader::reply(const QByteArray &data, int requestSize)
{
    QByteArray bytes = frame(data);
    if (++m_answers == m_corruptAnswer)
        bytes[5] = char(bytes.at(5) ^ 0x5A);
    // At 9600 baud, a 13-byte request and a 10-byte answer wait 23 * 10 * 1000 / 9600 = 23 ms.
    const int delayMs = m_paceBaud > 0 ? (requestSize + bytes.size()) * BitsPerByte * 1000 / m_paceBaud : 0;
    const bool vanish = m_vanishAfter > 0 && m_answers >= m_vanishAfter;
    // The port may be gone by the time the timer fires, after an earlier answer closed it.
    QTimer::singleShot(delayMs, Qt::PreciseTimer, this, [this, bytes, vanish] {
        if (!m_port)
            return;
        m_port->write(bytes);
        m_port->flush();
        if (vanish) {
            m_port->close();
            delete m_port;
            m_port = nullptr;
        }
    });
}
