#pragma once

#include <QByteArray>
#include <QCommandLineParser>
#include <QString>
#include <QStringList>

#include "UpgradeFaults.h"

// The simulator program's command line.
class SimulatorOptions
{
public:
    enum class Outcome
    {
        Run,
        ShowHelp,
        Error
    };

    SimulatorOptions();

    // arguments include the program name first, as QCoreApplication gives them.
    Outcome parse(const QStringList &arguments);
    QString errorText() const { return m_error; }
    QString helpText() const { return m_parser.helpText(); }

    int batteries = 4;
    int firstId = 0;
    QString plugin = QStringLiteral("virtualcan");
    QString interface = QStringLiteral("can0");
    int periodMs = 1000;
    int dropAnswersPercent = 0;
    bool corruptCrc = false;
    bool freezeLife = false;
    int freezeLifeId = -1;
    int silentAfterS = -1;
    int silentForS = 0;
    QString thresholdPath;  // empty: the default file, if present
    QByteArray bootVersion; // empty: echo the version asked about
    quint32 seed = 1;
    UpgradeFaults upgradeFaults;
    QString serialPath; // empty: no serial boot loader
    int serialCorrupt = 0;
    int serialVanish = 0;
    int paceBitrate = 0;
    int paceBaud = 0;
    int bootDelayMs = 0;

private:
    bool readInt(const QString &name, int minimum, int maximum, int *value);

    QCommandLineParser m_parser;
    QString m_error;
};
