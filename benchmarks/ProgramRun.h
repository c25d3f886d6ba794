#pragma once

#include "PrivateBus.h"
#include "Startup.h"

#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

class MainWidger;
class QApplication;

// The whole program as main() starts it, for the benchmarks that measure
// it: on a private virtual bus reached through busbridge (../bin), with
// config.txt and logs.txt in a folder of its own, and orvalix-sim (../bin)
// on the same bus when asked for.
class ProgramRun
{
public:
    explicit ProgramRun(QApplication &app);
    // Stops the simulator; the window is the caller's (its destruction ends
    // the process).
    ~ProgramRun();
    ProgramRun(const ProgramRun &) = delete;
    ProgramRun &operator=(const ProgramRun &) = delete;

    // False, with a message on stderr, when the bus could not be set up.
    bool isValid() const { return mValid; }
    MainWidger *window() const { return mWindow; }
    QString folder() const { return mFolder.path(); }

    // Starts orvalix-sim on the bus with these arguments; false, with a
    // message on stderr, when it does not start.
    bool startSimulator(const QStringList &arguments);
    qint64 simulatorPid() const { return mSimulator.processId(); }
    // OPEN CAN-BUS, as the user presses it.
    void openBus();
    // Ends the simulator. Called before the window is destroyed: its
    // destruction ends the process, and this object's destructor with it
    // never runs.
    void stopSimulator();

private:
    PrivateBus mBus;
    QTemporaryDir mFolder;
    Startup mStartup;
    QProcess mSimulator;
    MainWidger *mWindow = nullptr;
    bool mValid = false;
};
