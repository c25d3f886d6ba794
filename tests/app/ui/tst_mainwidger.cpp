/*
 * Tests the main window with its top and left bars: page navigation, login, the window size rule,
 * the product switch, the battery list, alarm counters and the CAN buttons. One window, built in
 * initTestCase from a temporary config with product "1", is shared by most tests, which therefore
 * run in order on the same state; tests needing another config build their own window and only
 * hide it. Timer work runs by calling OnTimerTimeout by name, and modal dialogs are read and
 * closed through onNextModal. The last two functions form a pair: the first reruns this program as
 * a child that runs only the second.
 */
#include "AppConfig.h"
#include "BroadcastFrames.h"
#include "LogCapture.h"
#include "logging/Log.h"
#include "ui/MainWidger.h"
#include "ui/UiActiveEvent.h"
#include "ui/UiFirmware.h"
#include "ui/UiHistoryData.h"
#include "ui/UiLogin.h"
#include "ui/UiMainLeft.h"
#include "ui/UiMainTop.h"
#include "ui/UiManufacturing.h"
#include "ui/UiParameter.h"
#include "ui/WindowSize.h"

#include <QApplication>
#include <QComboBox>
#include <QLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

using namespace BroadcastFrames;

namespace {
// A main window reading its own config.txt. Never destroyed: destroying a
// main window ends the process.
MainWidger *makeWindow(const QTemporaryDir &dir, const QString &product)
{
    // The temporary QSettings is destroyed at the end of this statement, which writes the file
    // before the window reads it.
    QSettings(dir.filePath(QStringLiteral("config.txt")), QSettings::IniFormat)
        .setValue(QStringLiteral("product"), product);
    // Each window reads the config in its own directory, so tests with their own QTemporaryDir get
    // independent settings.
    auto *window = new MainWidger(AppConfig(dir.path()));
    window->show();
    return window;
}

QComboBox *batteryCombo(const MainWidger &window)
{
    return window.top()->findChild<QComboBox *>(QStringLiteral("MainTopBatteryId"));
}

QStringList items(const QComboBox *combo)
{
    QStringList texts;
    for (int i = 0; i < combo->count(); ++i)
        texts << combo->itemText(i);
    return texts;
}

// Runs the widget's timer slot directly, so a test decides exactly when each tick happens.
void tick(QObject *widget)
{
    QVERIFY(QMetaObject::invokeMethod(widget, "OnTimerTimeout"));
}

// Runs check on the next modal widget to appear, then closes it.
void onNextModal(const std::function<void(QWidget *)> &check)
{
    // A zero-interval single shot runs once events are processed, which happens inside the modal's
    // own event loop; callers must arm it before the click, since the click returns only after the
    // modal closes.
    QTimer::singleShot(0, [check] {
        QWidget *modal = QApplication::activeModalWidget();
        // If no modal is up yet, the check is rescheduled for the next pass of the loop until one
        // appears.
        if (modal == nullptr) {
            onNextModal(check);
            return;
        }
        // The check runs while the modal is still open, so its texts and buttons can be read.
        check(modal);
        modal->close();
    });
}
} // namespace

class TestMainWidger : public QObject
{
    Q_OBJECT

    QTemporaryDir mDir;
    MainWidger *mWindow = nullptr;

private slots:
    void initTestCase()
    {
        // In the child process the shared window is not built; closeAndDestroyWindow makes its
        // own.
        if (!qEnvironmentVariableIsEmpty("ORVALIX_TEST_CHILD"))
            return;
        QVERIFY(mDir.isValid());
        mWindow = makeWindow(mDir, QStringLiteral("1"));
    }

    void windowSizeForScreen_data()
    {
        QTest::addColumn<QSize>("available");
        QTest::addColumn<QSize>("expected");
        // Screens at least 1640 × 972 give a fixed 1641 × 973; smaller ones give the available
        // size less 19 and 39 pixels, e.g. 1366 × 728 becomes 1347 × 689, and being one pixel
        // short in either direction already switches rule.
        QTest::newRow("full HD") << QSize(1920, 1040) << QSize(1641, 973);
        QTest::newRow("1366 x 768 with a 40-pixel panel") << QSize(1366, 728) << QSize(1347, 689);
        QTest::newRow("1366 x 768 without a panel") << QSize(1366, 768) << QSize(1347, 729);
        QTest::newRow("just large enough") << QSize(1640, 972) << QSize(1641, 973);
        QTest::newRow("one pixel too narrow") << QSize(1639, 1040) << QSize(1620, 1001);
        QTest::newRow("one pixel too low") << QSize(1920, 971) << QSize(1901, 932);
    }
    void windowSizeForScreen()
    {
        QFETCH(QSize, available);
        QFETCH(QSize, expected);
        QCOMPARE(WindowSize::forAvailable(available), expected);
    }

    void windowFitsScreenAndSnapsBack()
    {
        const QSize available = QGuiApplication::primaryScreen()->availableGeometry().size();
        // At start the window takes the size computed for the primary screen.
        QCOMPARE(mWindow->size(), WindowSize::forAvailable(available));
        // Each dimension is clamped separately to the maximum and the window snaps back
        // asynchronously, hence QTRY: 2000 × 1500 returns to 1641 × 973, 1700 × 900 keeps its
        // height, and 1200 × 700 stays as set.
        mWindow->resize(2000, 1500);
        QTRY_COMPARE(mWindow->size(), QSize(1641, 973));
        mWindow->resize(1700, 900);
        QTRY_COMPARE(mWindow->size(), QSize(1641, 900));
        mWindow->resize(1200, 700);
        QTRY_COMPARE(mWindow->size(), QSize(1200, 700));
    }

    void windowTitle()
    {
        QCOMPARE(mWindow->windowTitle(), QStringLiteral("ORVALIX_Upper_Computer V1.03.11"));
    }

    void navigationShowsPages_data()
    {
        QTest::addColumn<int>("button");
        QTest::addColumn<int>("page");
        QTest::newRow("base") << int(UiMainLeft::BaseInfo) << int(MainWidger::BaseInfo);
        QTest::newRow("parallel") << int(UiMainLeft::ParallelInfo) << int(MainWidger::ParallelInfo);
        QTest::newRow("history data") << int(UiMainLeft::HistoryData) << int(MainWidger::HistoryData);
        QTest::newRow("logs") << int(UiMainLeft::LogsHistory) << int(MainWidger::LogsHistory);
        // PARAMETER never opens its page directly; it goes to the login page first.
        QTest::newRow("parameter asks to log in") << int(UiMainLeft::Parameter) << int(MainWidger::Login);
        QTest::newRow("firmware") << int(UiMainLeft::Firmware) << int(MainWidger::Firmware);
        QTest::newRow("manufacture") << int(UiMainLeft::Manufacture) << int(MainWidger::Manufacturing);
        QTest::newRow("charts") << int(UiMainLeft::Charts) << int(MainWidger::Charts);
    }
    void navigationShowsPages()
    {
        QFETCH(int, button);
        QFETCH(int, page);
        mWindow->left()->pageButton(button)->click();
        QCOMPARE(mWindow->stack()->currentIndex(), page);
        // Every button from 0 to PageCount - 1, plus Charts, is checked so that exactly the
        // clicked one has the selected style.
        QList<int> ids;
        for (int id = 0; id < UiMainLeft::PageCount; ++id)
            ids << id;
        for (int id : ids << UiMainLeft::Charts)
            QCOMPARE(mWindow->left()->pageButton(id)->styleSheet(),
                     UiMainLeft::pageButtonStyleSheet(id == button));
    }

    void chartsFollowParallelInfo()
    {
        const QLayout *column = mWindow->left()->layout();
        QPushButton *charts = mWindow->left()->pageButton(UiMainLeft::Charts);
        QCOMPARE(charts->text(), QStringLiteral("CHARTS"));
        // CHARTS sits right after the parallel button in the column, and its page is the last in
        // the stack.
        QCOMPARE(column->indexOf(charts),
                 column->indexOf(mWindow->left()->pageButton(UiMainLeft::ParallelInfo)) + 1);
        QCOMPARE(mWindow->stack()->count(), int(MainWidger::Charts) + 1);
    }

    void homeAndLockButtons()
    {
        // The top bar's login button opens the same login page and marks PARAMETER as selected;
        // the home button then returns to the base page.
        mWindow->top()->findChild<QPushButton *>(QStringLiteral("TopWidgetLoginButton"))->click();
        QCOMPARE(mWindow->stack()->currentIndex(), int(MainWidger::Login));
        QCOMPARE(mWindow->left()->pageButton(UiMainLeft::Parameter)->styleSheet(),
                 UiMainLeft::pageButtonStyleSheet(true));
        mWindow->top()->findChild<QPushButton *>(QStringLiteral("TopWidgetHomeButton"))->click();
        QCOMPARE(mWindow->stack()->currentIndex(), int(MainWidger::BaseInfo));
        QCOMPARE(mWindow->left()->pageButton(UiMainLeft::BaseInfo)->styleSheet(),
                 UiMainLeft::pageButtonStyleSheet(true));
    }

    void login_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("byReturn");
        QTest::addColumn<int>("page");
        // The stored password or the short code is accepted by click or Return; the comparison is
        // case-sensitive and does no trimming, and empty input stays on the login page.
        QTest::newRow("stored password") << "pzpgrc0705" << false << int(MainWidger::Parameter);
        QTest::newRow("short code by Return") << "586" << true << int(MainWidger::Parameter);
        QTest::newRow("wrong case") << "PZPGRC0705" << false << int(MainWidger::Login);
        QTest::newRow("padded") << " 586" << true << int(MainWidger::Login);
        QTest::newRow("empty") << "" << true << int(MainWidger::Login);
    }
    void login()
    {
        QFETCH(QString, code);
        QFETCH(bool, byReturn);
        QFETCH(int, page);
        mWindow->left()->pageButton(UiMainLeft::Parameter)->click();
        // The login page is whatever the stack shows after PARAMETER is clicked.
        auto *login = qobject_cast<UiLogin *>(mWindow->stack()->currentWidget());
        QVERIFY(login);
        auto *password = login->findChild<QLineEdit *>();
        QCOMPARE(password->echoMode(), QLineEdit::Password);
        password->setText(code);
        if (byReturn)
            QTest::keyClick(password, Qt::Key_Return);
        else
            login->findChild<QPushButton *>()->click();
        QCOMPARE(mWindow->stack()->currentIndex(), page);
        // The entered text is left in the field after a try, right or wrong.
        QCOMPARE(password->text(), code);
        // No logged-in state: PARAMETER asks again.
        mWindow->left()->pageButton(UiMainLeft::Parameter)->click();
        QCOMPARE(mWindow->stack()->currentIndex(), int(MainWidger::Login));
    }

    void productModeDecidesManufacture()
    {
        // The parameter page's WRITE ALL follows the same key.
        const auto writeAllShown = [](const MainWidger *window) {
            return !window->findChild<QPushButton *>(QStringLiteral("ParameterWriteAll"))->isHidden();
        };
        // The shared window runs with product "1", so Manufacture and WRITE ALL are shown.
        QVERIFY(mWindow->left()->pageButton(UiMainLeft::Manufacture)->isVisibleTo(mWindow));
        QVERIFY(writeAllShown(mWindow));
        QTemporaryDir dir;
        MainWidger *window = makeWindow(dir, QStringLiteral("0"));
        QPushButton *manufacture = window->left()->pageButton(UiMainLeft::Manufacture);
        QVERIFY(!manufacture->isVisibleTo(window));
        QVERIFY(!writeAllShown(window));
        // With product "0" the button is not merely hidden but absent from the left column, while
        // Firmware stays.
        QCOMPARE(window->left()->layout()->indexOf(manufacture), -1);
        QVERIFY(window->left()->pageButton(UiMainLeft::Firmware)->isVisibleTo(window));
        // Windows are hidden, never deleted, because destroying one ends the process.
        window->hide();

        QTemporaryDir blankDir;
        // A value with a leading space does not count as "1": Manufacture stays hidden and the
        // window writes "0" back into config.txt.
        window = makeWindow(blankDir, QStringLiteral(" 1"));
        QVERIFY(!window->left()->pageButton(UiMainLeft::Manufacture)->isVisibleTo(window));
        QCOMPARE(QSettings(blankDir.filePath(QStringLiteral("config.txt")), QSettings::IniFormat)
                     .value(QStringLiteral("product")),
                 QVariant(QStringLiteral("0")));
        window->hide();
    }

    void adapterDeviceTypes_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("deviceType");
        // Indices 0 to 3 map to their device types; out-of-range indices, -1 included, fall back
        // to 4, the same as the second entry.
        QTest::newRow("DUOBUS1") << 0 << 3;
        QTest::newRow("DUOBUS2") << 1 << 4;
        QTest::newRow("DUOBUS_E") << 2 << 20;
        QTest::newRow("DUOBUS_2E") << 3 << 21;
        QTest::newRow("no selection") << -1 << 4;
        QTest::newRow("past the list") << 4 << 4;
    }
    void adapterDeviceTypes()
    {
        QFETCH(int, index);
        QFETCH(int, deviceType);
        QCOMPARE(UiMainLeft::deviceTypeForIndex(index), deviceType);
    }

    // A port the system does not list is typed as its path, reaches the
    // firmware page and stays through the list's refreshes.
    void typedSerialPort()
    {
        QTemporaryDir dir;
        MainWidger *window = makeWindow(dir, QStringLiteral("0"));
        auto *combo = window->top()->findChild<QComboBox *>(QStringLiteral("MainTopComPorts"));
        // The port combo must be editable so a path not listed by the system can be typed.
        QVERIFY(combo->isEditable());
        const QString typed = dir.filePath(QStringLiteral("pty-host"));
        combo->setFocus();
        combo->lineEdit()->selectAll();
        // Typing replaces the selected text, and the firmware page holds the full path as soon as
        // typing ends.
        QTest::keyClicks(combo->lineEdit(), typed);
        QCOMPARE(window->findChild<UiFirmware *>()->comPort(), typed);
        // A tick refreshes the port list and must not drop the typed entry.
        tick(window->top());
        QCOMPARE(combo->currentText(), typed);
        QCOMPARE(window->findChild<UiFirmware *>()->comPort(), typed);
    }

    void batteriesSortedKeepingChoice()
    {
        QTemporaryDir dir;
        MainWidger *window = makeWindow(dir, QStringLiteral("0"));
        // The spy counts each announcement of the current battery to the pages.
        QSignalSpy announced(window->top(), &UiMainTop::Sig_SetCurrentBmsId);
        QComboBox *combo = batteryCombo(*window);
        QVERIFY(combo->currentText().isEmpty());
        // Even with an empty list the first tick announces battery 0.
        tick(window->top());
        QCOMPARE(announced.size(), 1);
        QCOMPARE(announced.takeFirst().at(0).toUInt(), 0u);

        // Ids are listed sorted, with two digits and no duplicates; the first one heard, 5, stays
        // chosen although 1 sorts before it, and adding ids announces nothing.
        for (uchar id : {5, 1, 12, 5})
            window->top()->OnNewDeviceId(id);
        QCOMPARE(items(combo), QStringList({"01", "05", "12"}));
        QCOMPARE(combo->currentText(), QStringLiteral("05"));
        QVERIFY(announced.isEmpty());

        // The next tick announces the first battery heard to every page.
        tick(window->top());
        QCOMPARE(announced.size(), 1);
        QCOMPARE(announced.takeFirst().at(0).toUInt(), 5u);
        // All four pages take the announced id.
        QCOMPARE(window->findChild<UiParameter *>()->deviceId(), 5u);
        QCOMPARE(window->findChild<UiFirmware *>()->deviceId(), 5u);
        QCOMPARE(window->findChild<UiHistoryData *>()->deviceId(), 5u);
        QCOMPARE(window->findChild<UiManufacturing *>()->deviceId(), 5u);
        // An unchanged choice is not announced again.
        tick(window->top());
        QVERIFY(announced.isEmpty());

        // A choice announces at once, and the next tick once more.
        combo->setCurrentIndex(2);
        QCOMPARE(announced.size(), 1);
        QCOMPARE(announced.takeFirst().at(0).toUInt(), 12u);
        // After a choice, the following tick announces it once more.
        tick(window->top());
        QCOMPARE(announced.size(), 1);

        // A battery heard on the bus joins the list.
        send(0x20080, 20, "0000000000000000");
        QCOMPARE(items(combo), QStringList({"01", "05", "12", "20"}));
        QCOMPARE(combo->currentText(), QStringLiteral("12"));
        window->hide();
    }

    void protectionAndAlarmCounts()
    {
        // A battery no earlier test sent frames for, so both counts start at 0.
        const quint32 battery = 14;
        QCOMPARE(UiMainTop::protectionCount(battery), 0);
        send(0x20180, battery, CellOverVoltageAndChargeAlarm);
        // Fault flags: signal 34 (address duplicate) is bit 24.
        send(0x20280, battery, "0000000100000000");
        // Two protections, from the named payload and the address-duplicate flag, and one alarm.
        QCOMPARE(UiMainTop::protectionCount(battery), 2);
        QCOMPARE(UiMainTop::alarmCount(battery), 1);

        QTemporaryDir dir;
        MainWidger *window = makeWindow(dir, QStringLiteral("0"));
        auto *protect = window->top()->findChild<QPushButton *>(QStringLiteral("MainTopProtect"));
        auto *alarm = window->top()->findChild<QPushButton *>(QStringLiteral("MainTopAlarm"));
        // Before any tick the counter shows its initial text, not battery 14's count.
        QCOMPARE(protect->text(), QStringLiteral("12"));
        window->top()->OnNewDeviceId(battery);
        // The new id alone is not enough; the tick makes 14 the shown battery and refreshes both
        // counters.
        tick(window->top());
        QCOMPARE(protect->text(), QStringLiteral("2"));
        QCOMPARE(alarm->text(), QStringLiteral("1"));

        // Either counter opens the active alarms of the battery shown.
        for (QPushButton *button : {protect, alarm}) {
            QString listed;
            // Armed before the click, because the click blocks until the dialog closes.
            onNextModal([&listed](QWidget *modal) {
                auto *dialog = qobject_cast<UiActiveEvent *>(modal);
                QVERIFY(dialog);
                listed = dialog->text();
            });
            button->click();
            QCOMPARE(listed, QStringLiteral("Cell Over Voltage(L2 Error)\r\nAddress Duplicate(Error)\r\n\r\n"
                                            "Charge Over Current(L1 Error)\r\n"));
        }
        window->hide();
    }

    void openCanBusFailureShowsBox()
    {
        // Collects log messages while the test runs, for the check at the end.
        const LogCapture log;
        auto *open = mWindow->left()->findChild<QPushButton *>(QStringLiteral("MainLeftOpenCan"));
        QString title;
        QString text;
        // The test expects the open to fail here and the failure to be reported in a box with only
        // a Yes button.
        onNextModal([&](QWidget *modal) {
            auto *box = qobject_cast<QMessageBox *>(modal);
            QVERIFY(box);
            title = box->windowTitle();
            text = box->text();
            QCOMPARE(box->standardButtons(), QMessageBox::StandardButtons(QMessageBox::Yes));
        });
        open->click();

        QCOMPARE(title, QStringLiteral("Info"));
        QCOMPARE(text, QStringLiteral("open can failed!"));
        // After a failed open the button keeps its unopened look, which has no red.
        QCOMPARE(open->styleSheet(), UiMainLeft::openButtonStyleSheet(false));
        QVERIFY(!open->styleSheet().contains(QLatin1String("red")));
        QVERIFY(log.messages().contains(
            QStringLiteral("UiMainLeft::Slot_openCanBusClicked: failed to open can. ")));
    }

    void closeCanBusKeepsNormalLook()
    {
        auto *close = mWindow->left()->findChild<QPushButton *>(QStringLiteral("MainLeftCloseCan"));
        // Closing when nothing is open, twice over, leaves the open button in its normal look.
        close->click();
        close->click();
        auto *open = mWindow->left()->findChild<QPushButton *>(QStringLiteral("MainLeftOpenCan"));
        QCOMPARE(open->styleSheet(), UiMainLeft::openButtonStyleSheet(false));
        // The opened look is the one with red text, so the check above really tells the two looks
        // apart.
        QVERIFY(UiMainLeft::openButtonStyleSheet(true).contains(QLatin1String("color: red;")));
    }

    // Closing the window ends the event loop, and destroying the window ends
    // the process with code 0. That ends a process, so it runs in a child:
    // this same test program, asked to run only the function below.
    void closingEndsProcessWithCodeZero()
    {
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Makes initTestCase skip the shared window in the child and lets closeAndDestroyWindow
        // run instead of skipping.
        environment.insert(QStringLiteral("ORVALIX_TEST_CHILD"), QStringLiteral("1"));
        // The child ends without tearing down the application: no leak check.
        environment.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
        child.setProcessEnvironment(environment);
        // Passing the function name as argument makes QtTest run only that function in the child.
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
        // Built with the default configuration; WA_QuitOnClose makes closing it end exec().
        auto *window = new MainWidger;
        window->setAttribute(Qt::WA_QuitOnClose);
        window->show();
        // The close is queued so it happens once exec() has started its loop.
        QTimer::singleShot(0, window, &QWidget::close);
        qApp->exec();
        // The process is expected to end inside this delete; reaching QFAIL means it did not.
        delete window;
        QFAIL("destroying the main window did not end the process");
    }
};

QTEST_MAIN(TestMainWidger)
#include "tst_mainwidger.moc"
