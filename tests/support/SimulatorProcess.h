#pragma once

#include <QDir>
#include <QProcess>
#include <QStringList>

// Starts the simulator program (orvalix-sim beside the tests, from
// ORVALIX_BIN_DIR) with the given arguments, its messages on the test's
// stderr. True once it has said it is on the bus.
namespace SimulatorProcess {

inline bool start(QProcess &process, const QStringList &arguments)
{
    process.setProgram(QDir(qEnvironmentVariable("ORVALIX_BIN_DIR")).filePath(QStringLiteral("orvalix-sim")));
    process.setArguments(arguments);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start();
    return process.waitForReadyRead(5000);
}

} // namespace SimulatorProcess
