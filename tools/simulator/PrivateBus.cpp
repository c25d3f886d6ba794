/*
 * Finds a free loopback port by letting the system pick one for a throwaway server, then writes a
 * busbridge.ini naming that port into the temporary folder; mValid is set only when both steps
 * succeed.
 */
#include "PrivateBus.h"

#include <QFile>
#include <QTcpServer>

PrivateBus::PrivateBus()
{
    QTcpServer probe;
    if (!mDir.isValid() || !probe.listen(QHostAddress::LocalHost, 0))
        return;
    mPort = probe.serverPort();
    probe.close();
    QFile ini(mDir.filePath(QStringLiteral("busbridge.ini")));
    if (!ini.open(QIODevice::WriteOnly))
        return;
    ini.write(QStringLiteral("[default]\nplugin=virtualcan\ninterface=%1\n").arg(interfaceName()).toUtf8());
    mValid = true;
}

// The plugin takes an address, not a host name.
QString PrivateBus::interfaceName() const
{
    return QStringLiteral("tcp://127.0.0.1:%1/can0").arg(mPort);
}

void PrivateBus::selectForBusbridge() const
{
    qputenv("ORVALIX_BUSBRIDGE_CONFIG", mDir.filePath(QStringLiteral("busbridge.ini")).toUtf8());
}
