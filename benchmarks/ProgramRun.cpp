/*
 * Brings up the whole program inside a benchmark process. It makes a private bus and a temporary
 * folder, points the environment at busbridge in ../bin, runs the startup steps and shows the main
 * window. A simulator child can be started on the same bus, and it is stopped when this object is
 * destroyed or when asked.
 */
#include "ProgramRun.h"

#include "AppConfig.h"
#include "BenchmarkSupport.h"
#include "can/SignalValues.h"
#include "ui/MainWidger.h"
#include "ui/UiMainLeft.h"

#include <QApplication>
#include <QDir>
#include <cstdio>

namespace {

QString binPath(const QString &name)
{
    // The path resolves to ../bin relative to the running executable's directory.
    return QDir(QDir(QCoreApplication::applicationDirPath()).filePath("../bin")).filePath(name);
}

} // namespace

ProgramRun::ProgramRun(QApplication &app) : mStartup(app, mFolder.path())
{
    // On this path mValid stays false and no window is made, so window() returns null.
    if (!mBus.isValid() || !mFolder.isValid()) {
        std::fprintf(stderr, "cannot set up a private bus and a folder for the program\n");
        return;
    }
    mBus.selectForBusbridge();
    qputenv("ORVALIX_VCI", binPath("busbridge").toLocal8Bit());
    qputenv("QT_LOGGING_RULES", "qt.canbus*=false");
    mStartup.chooseLanguage();
    mStartup.installLogging();
    mStartup.writeBanner();
    mStartup.installStyleSheet();
    SignalValues::instance();
    mWindow = new MainWidger(AppConfig(mFolder.path()));
    mWindow->show();
    mValid = true;
}

ProgramRun::~ProgramRun()
{
    stopSimulator();
}

void ProgramRun::stopSimulator()
{
    mSimulator.terminate();
    mSimulator.waitForFinished(5000);
}

bool ProgramRun::startSimulator(const QStringList &arguments)
{
    mSimulator.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The private bus's interface is appended so that the simulator sends on the same bus the
    // program listens to.
    mSimulator.start(binPath("orvalix-sim"), arguments + QStringList{"--interface", mBus.interfaceName()});
    if (!mSimulator.waitForStarted(5000)) {
        std::fprintf(stderr, "cannot start orvalix-sim\n");
        return false;
    }
    // The event loop is kept running for a second after the start.
    BenchmarkSupport::spin(1000);
    return true;
}

void ProgramRun::openBus()
{
    mWindow->left()->Slot_openCanBusClicked();
}
