#pragma once

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

// Two connected pseudo-terminals made by socat, named by links in a
// temporary folder: what one end writes the other reads, like a null-modem
// cable between two serial ports.
class PtyPair
{
public:
    PtyPair()
    {
        const QString socat = QStandardPaths::findExecutable(QStringLiteral("socat"));
        if (socat.isEmpty() || !mDir.isValid())
            return;
        mProcess.setProgram(socat);
        mProcess.setArguments({QStringLiteral("pty,raw,echo=0,link=%1").arg(hostEnd()),
                               QStringLiteral("pty,raw,echo=0,link=%1").arg(peerEnd())});
        mProcess.start();
        for (int i = 0; i < 100 && !(QFileInfo::exists(hostEnd()) && QFileInfo::exists(peerEnd())); ++i)
            QThread::msleep(20);
    }
    ~PtyPair() { close(); }
    PtyPair(const PtyPair &) = delete;
    PtyPair &operator=(const PtyPair &) = delete;

    bool isValid() const { return QFileInfo::exists(hostEnd()) && QFileInfo::exists(peerEnd()); }
    QString hostEnd() const { return mDir.filePath(QStringLiteral("host")); }
    QString peerEnd() const { return mDir.filePath(QStringLiteral("peer")); }
    // Ends socat: both ports go away.
    void close()
    {
        if (mProcess.state() == QProcess::NotRunning)
            return;
        mProcess.terminate();
        mProcess.waitForFinished(3000);
    }

private:
    QTemporaryDir mDir;
    QProcess mProcess;
};
