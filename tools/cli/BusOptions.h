#pragma once

#include <QString>

class QCommandLineParser;

// The adapter a subcommand talks through, with the GUI's defaults: the
// library from ORVALIX_VCI or the platform's default, device type 4
// (DUOBUS2), device 0, channel 0, 250 kbit/s, and busbridge's
// configuration from ORVALIX_BUSBRIDGE_CONFIG or beside the library.
class BusOptions
{
public:
    static void addTo(QCommandLineParser &parser);
    // False with a reason when an option's value is not usable.
    bool read(const QCommandLineParser &parser, QString *error);
    // Points the adapter library at the chosen bus configuration.
    void applyEnvironment() const;

    QString library;
    int deviceType = 4;
    int deviceIndex = 0;
    int channel = 0;
    int bitrate = 250;
    QString busConfig;
    int listenMs = 2500;
};
