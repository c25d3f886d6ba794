#pragma once

#include "UpgradeFaults.h"

#include <QByteArray>
#include <QObject>
#include <QSerialPort>

class SimulatedBattery;

// A battery's boot loader on its serial service port: takes framed requests
// (0xAA 0x55, address 0, 0x50, length, function and argument low byte
// first, payload, CRC-16/XMODEM, CR LF) and answers each with a framed
// status. Version query (1) answers the boot version, prepare (2) starts a
// new image, start/data/end frames (3, 4, 5) carry its packages, and the
// CRC request (6) checks the image's CRC-16/XMODEM (over its length taken as
// 16 bits) and, when it matches, installs it in the battery.
class SerialBootLoader : public QObject
{
    Q_OBJECT
public:
    SerialBootLoader(SimulatedBattery *battery, QObject *parent = nullptr);

    bool open(const QString &path, QString *error);
    void setFaults(const UpgradeFaults &faults) { m_faults = faults; }
    // Flips a byte of the n-th answer (from 1).
    void setCorruptAnswer(int n) { m_corruptAnswer = n; }
    // Closes the port after n answers.
    void setVanishAfter(int n) { m_vanishAfter = n; }
    // Delays each answer by the time its request and itself take on a line
    // at this baud rate (0: at once).
    void setPaceBaud(int baud) { m_paceBaud = baud; }

    static QByteArray frame(const QByteArray &data);

private slots:
    void onReadyRead();

private:
    void handle(quint16 function, quint16 argument, const QByteArray &payload, int requestSize);
    QByteArray answer(quint16 function, quint16 argument, const QByteArray &payload);
    QByteArray checkImage(const QByteArray &payload);
    void reply(const QByteArray &data, int requestSize);

    SimulatedBattery *m_battery;
    QSerialPort *m_port = nullptr;
    QByteArray m_buffer;
    QByteArray m_image;
    UpgradeFaults m_faults;
    int m_answers = 0;
    int m_corruptAnswer = 0;
    int m_vanishAfter = 0;
    int m_paceBaud = 0;
};
