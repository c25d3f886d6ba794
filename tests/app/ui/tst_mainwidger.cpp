#include "ui/MainWidger.h"

#include <QApplication>
#include <QProcess>
#include <QTimer>
#include <QtTest>

class TestMainWidger : public QObject
{
    Q_OBJECT

private slots:
    // Closing the window ends the event loop, and destroying the window ends
    // the process with code 0. That ends a process, so it runs in a child:
    // this same test program, asked to run only the function below.
    void closingEndsProcessWithCodeZero()
    {
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("ORVALIX_TEST_CHILD"), QStringLiteral("1"));
        // The child ends without tearing down the application: no leak check.
        environment.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("closeAndDestroyWindow")});
        QVERIFY(child.waitForFinished(60000));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        // Ended inside the test function: QtTest never got to print its totals.
        QVERIFY(!child.readAllStandardOutput().contains("Totals"));
    }

    void closeAndDestroyWindow()
    {
        if (qEnvironmentVariableIsEmpty("ORVALIX_TEST_CHILD"))
            QSKIP("runs only as the child of closingEndsProcessWithCodeZero");
        auto *window = new MainWidger;
        window->setAttribute(Qt::WA_QuitOnClose);
        window->show();
        QTimer::singleShot(0, window, &QWidget::close);
        qApp->exec();
        delete window;
        QFAIL("destroying the main window did not end the process");
    }
};

QTEST_MAIN(TestMainWidger)
#include "tst_mainwidger.moc"
