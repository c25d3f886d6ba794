#pragma once

#include <QString>
#include <QTemporaryDir>

// A private Qt virtual CAN bus for one run of a test or tool: a free port
// on the loopback, and a busbridge.ini in a temporary folder that points
// the adapter library at it, so that runs side by side never meet.
class PrivateBus
{
public:
    PrivateBus();

    // False when no port was free or the file could not be written.
    bool isValid() const { return mValid; }
    quint16 port() const { return mPort; }
    // The interface name Qt's virtual bus plugin takes for this bus.
    QString interfaceName() const;
    // Points busbridge at this bus for the rest of the process.
    void selectForBusbridge() const;

private:
    QTemporaryDir mDir;
    quint16 mPort = 0;
    bool mValid = false;
};
