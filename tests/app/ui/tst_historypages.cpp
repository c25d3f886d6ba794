/*
 * The tests build each history widget on its own and check its layout (titles, fonts, icons,
 * button names and order, header resize modes) as well as what it does when its buttons are
 * clicked or its model emits. Many clicks open a modal dialog whose own event loop blocks the
 * click. So before such a click, onNextModal arms a timer that waits for the dialog and then
 * answers or closes it, and readNextBox uses it to capture a message box. The two recording tests
 * use temporary folders so their recordings stay apart from other files. Slots and signals that
 * the program triggers on timers or errors are invoked directly, which keeps each step
 * synchronous.
 */
#include "LogCapture.h"
#include "history/HistoryDataModel.h"
#include "history/HistoryEventModel.h"
#include "history/RealTimeRecordingTableModel.h"
#include "ui/UiHistoryData.h"
#include "ui/UiHistoryEvents.h"
#include "ui/UiHistoryHeader.h"
#include "ui/UiLogsHistory.h"
#include "ui/UiPageIndicator.h"
#include "ui/UiRealTimeRecording.h"
#include "ui/UiRecordingRecovery.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedLayout>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <functional>

namespace {

// Gives "objectName:text" for each button in findChildren order, so the comparisons check both
// which buttons exist and their order.
QStringList buttonTexts(const QWidget *page)
{
    QStringList texts;
    for (const QPushButton *button : page->findChildren<QPushButton *>())
        texts << button->objectName() + ":" + button->text();
    return texts;
}

// The first button whose text matches; nullptr if none does.
QPushButton *button(const QWidget *page, const QString &text)
{
    for (QPushButton *b : page->findChildren<QPushButton *>()) {
        if (b->text() == text)
            return b;
    }
    return nullptr;
}

// Runs act on the next modal widget to appear; it must close it.
void onNextModal(const std::function<void(QWidget *)> &act)
{
    // The timer still fires while the caller is blocked inside the dialog's exec(). Until a modal
    // shows up, it re-arms itself every 10 ms with a new timer, so the stack does not grow, and it
    // never gives up.
    QTimer::singleShot(10, [act] {
        QWidget *modal = QApplication::activeModalWidget();
        if (modal == nullptr) {
            onNextModal(act);
            return;
        }
        // act must close the dialog; otherwise the click that opened it never returns.
        act(modal);
    });
}

// The text and title of the next message box, which is then closed.
void readNextBox(QString *title, QString *text)
{
    // The strings must outlive the box; the callers arm this just before the call that shows it. A
    // modal that is not a QMessageBox leaves text empty.
    onNextModal([title, text](QWidget *modal) {
        auto *box = qobject_cast<QMessageBox *>(modal);
        *title = modal->windowTitle();
        *text = box ? box->text() : QString();
        modal->close();
    });
}

} // namespace

class TestHistoryPages : public QObject
{
    Q_OBJECT

    QTemporaryDir mDir;

private slots:
    void historyDataPage()
    {
        UiHistoryData page;
        const auto *header = page.findChild<UiHistoryHeader *>();
        QCOMPARE(header->title()->text(), QStringLiteral("History Data"));
        const QFont font = header->title()->font();
        // Compares family, point size and weight as one string, for example "Microsoft YaHei" +
        // "20" + the bold weight.
        QCOMPARE(font.family() + QString::number(font.pointSize()) + QString::number(font.weight()),
                 QStringLiteral("Microsoft YaHei20") + QString::number(QFont::Bold));
        QCOMPARE(header->icon()->size(), QSize(44, 58));
        QCOMPARE(header->icon()->styleSheet(),
                 QStringLiteral("QWidget{background-image: url(:/resource/Icon/HisData.png)}"));
        QVERIFY(QFile::exists(":/resource/Icon/HisData.png"));
        QCOMPARE(page.table()->objectName(), QStringLiteral("HistoryDataTable"));
        const QHeaderView *columns = page.table()->horizontalHeader();
        // Even columns fit their contents and odd ones stretch: column 0 ResizeToContents, column
        // 1 Stretch, and so on up to column 5.
        for (int section = 0; section < 6; ++section)
            QCOMPARE(columns->sectionResizeMode(section),
                     section % 2 ? QHeaderView::Stretch : QHeaderView::ResizeToContents);
        QVERIFY(page.table()->verticalHeader()->isHidden());
        QCOMPARE(page.table()->verticalHeader()->sectionResizeMode(0), QHeaderView::Stretch);
        QVERIFY(page.findChildren<QLabel *>().size() >= 3);

        page.Slot_ShowMonitorData(7);
        QCOMPARE(page.model()->deviceId(), 7);
    }

    void logsHistoryPagesAndIndicator()
    {
        UiLogsHistory page;
        QCOMPARE(page.stack()->currentIndex(), 0);
        QCOMPARE(page.stack()->currentWidget(), page.realTimeRecording());
        // Both arrows share one object name; findChildren returns "<" first and ">" second, as the
        // concatenation below checks.
        const QList<QPushButton *> arrows = page.findChildren<QPushButton *>("ParameterNextButton");
        QCOMPARE(arrows.size(), 2);
        QCOMPARE(arrows.at(0)->text() + arrows.at(1)->text(), QStringLiteral("<>"));
        QCOMPARE(page.indicator()->count(), 2);

        // ">" switches to the events page, and the indicator highlights the second dot in the
        // accent colour while the first turns gray.
        arrows.at(1)->click();
        QCOMPARE(page.stack()->currentWidget(), page.historyEvents());
        QCOMPARE(page.indicator()->currentIndex(), 1);
        const QList<QLabel *> dots = page.indicator()->findChildren<QLabel *>();
        QVERIFY(dots.at(1)->styleSheet().contains("#63deb7"));
        QVERIFY(dots.at(0)->styleSheet().contains("gray"));
        arrows.at(0)->click();
        QCOMPARE(page.stack()->currentWidget(), page.realTimeRecording());
        QCOMPARE(page.indicator()->currentIndex(), 0);

        // One showMonitorData signal reaches both subpages.
        emit page.showMonitorData(9);
        QCOMPARE(page.realTimeRecording()->deviceId(), 9u);
        QCOMPARE(page.historyEvents()->deviceId(), 9u);
    }

    void realTimeRecordingPage()
    {
        UiRealTimeRecording page;
        QCOMPARE(buttonTexts(&page),
                 QStringList({"HistoryDataOperButton:RECORDING", "HistoryDataOperButton:STOP",
                              "HistoryDataOperButton:SAVE", "HistoryDataClearButton:CLEAR"}));
        const auto *header = page.findChild<UiHistoryHeader *>();
        QCOMPARE(header->title()->text(), QStringLiteral("Real-Time Recording"));
        QCOMPARE(header->icon()->size(), QSize(70, 74));
        QCOMPARE(page.table()->horizontalHeader()->sectionResizeMode(0), QHeaderView::ResizeToContents);

        // A device change while recording waits for the next RECORDING.
        page.Slot_ShowMonitorData(4);
        button(&page, "RECORDING")->click();
        QVERIFY(page.model()->isRecording());
        // The model keeps device 4 until recording stops and starts again.
        page.Slot_ShowMonitorData(6);
        QCOMPARE(page.model()->deviceId(), 4);
        // Invoking the timer slot directly adds one row without waiting for the real timer.
        QVERIFY(QMetaObject::invokeMethod(page.model(), "OnTimerTimeout"));
        button(&page, "STOP")->click();
        QVERIFY(!page.model()->isRecording());
        QCOMPARE(page.model()->rowCount(), 1);

        // A cancelled dialog saves nothing; the proposal is the program's folder.
        QString proposal;
        // The dialog is read and cancelled from the timer, because SAVE blocks inside it.
        onNextModal([&proposal](QWidget *modal) {
            auto *dialog = qobject_cast<QFileDialog *>(modal);
            QVERIFY(dialog);
            QCOMPARE(dialog->windowTitle(), QStringLiteral("Save Real Time Data"));
            QCOMPARE(dialog->nameFilters(), QStringList{"csv file(*.csv)"});
            proposal = dialog->selectedFiles().value(0);
            dialog->reject();
        });
        button(&page, "SAVE")->click();
        QVERIFY2(QFileInfo(proposal).fileName().startsWith("realTimeData.20"), qPrintable(proposal));
        // "realTimeData." has 13 characters and the yyyyMMddhhmmss stamp adds 14, so the proposed
        // name must be 27 characters long.
        QCOMPARE(QFileInfo(proposal).fileName().size(), QString("realTimeData.yyyyMMddhhmmss").size());
        QCOMPARE(QFileInfo(proposal).absolutePath(), QCoreApplication::applicationDirPath());
        QVERIFY(!QFile::exists(proposal));

        const QString path = mDir.filePath("saved.csv");
        // Types the target into the widget dialog's file name edit and accepts it as a user would.
        onNextModal([path](QWidget *modal) {
            auto *dialog = qobject_cast<QFileDialog *>(modal);
            dialog->findChild<QLineEdit *>("fileNameEdit")->setText(path);
            QMetaObject::invokeMethod(dialog, "accept");
        });
        button(&page, "SAVE")->click();
        QFile saved(path);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        // The saved file holds two line ends for the single recorded row.
        QCOMPARE(saved.readAll().count('\n'), 2);

        QString title;
        QString text;
        // Armed before the error is raised, because the resulting message box is modal and blocks
        // the invoke.
        readNextBox(&title, &text);
        QMetaObject::invokeMethod(page.model(), "savingDataError", Q_ARG(QString, "failed to open file: /x"));
        QCOMPARE(title, QStringLiteral("Error"));
        QCOMPARE(text, QStringLiteral("failed to open file: /x"));

        button(&page, "CLEAR")->click();
        QCOMPARE(page.model()->rowCount(), 0);
    }

    // However long it records, the page's table holds a page of rows (a
    // table's side header keeps a section per row of its model) and still
    // reaches the last row.
    void recordingPageKeepsAPageOfRows()
    {
        constexpr int Rows = 300;
        QTemporaryDir folder;
        UiRealTimeRecording page;
        // Recordings go to a temporary folder instead of the model's default one.
        page.model()->setFolder(folder.path());
        page.resize(900, 500);
        page.show();
        // Only an exposed window gives the viewport its real height for the arithmetic below.
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        page.Slot_ShowMonitorData(2);
        button(&page, "RECORDING")->click();
        for (int i = 0; i < Rows; ++i)
            QVERIFY(QMetaObject::invokeMethod(page.model(), "OnTimerTimeout"));
        button(&page, "STOP")->click();
        QCOMPARE(page.model()->rowCount(), Rows);

        QTableView *table = page.table();
        // Rows in sight are the viewport height divided by the default row height; for example 400
        // px at 30 px gives 13.
        const int shown = table->viewport()->height() / table->verticalHeader()->defaultSectionSize();
        // The side header may hold one section beyond the rows in sight, never one per recorded
        // row.
        QVERIFY2(table->verticalHeader()->count() <= shown + 1,
                 qPrintable(QStringLiteral("%1 sections for %2 rows in sight")
                                .arg(table->verticalHeader()->count())
                                .arg(shown)));
        // Ctrl+End must still reach the last of the 300 rows.
        QTest::keyClick(table, Qt::Key_End, Qt::ControlModifier);
        const QModelIndex last = table->currentIndex();
        // The side header numbers rows from 1, so the last row is labelled 300.
        QCOMPARE(table->model()->headerData(last.row(), Qt::Vertical).toInt(), Rows);
        const QRect cell = table->visualRect(last);
        // The last row must be fully inside the viewport, not just selected.
        QVERIFY(cell.top() >= 0 && cell.bottom() < table->viewport()->height());
        // The table's model may be a different object from the page's model; the last visible row
        // must carry the same data as row 299 of the full recording.
        QCOMPARE(last.data(), page.model()->index(Rows - 1, last.column()).data());
    }

    void recordingPageChoosesBatteries()
    {
        UiRealTimeRecording page;
        QCOMPARE(page.allBatteries()->text(), QStringLiteral("All batteries"));
        QVERIFY(!page.allBatteries()->isChecked()); // one battery, as always
        page.allBatteries()->setChecked(true);
        QVERIFY(page.model()->allBatteries());
        // -1 means rows from every battery are shown.
        QCOMPARE(page.model()->shownDevice(), -1);
        page.Slot_ShowMonitorData(3);
        // Showing only the current battery follows later device changes: 3, then 5.
        page.shownOnly()->setChecked(true);
        QCOMPARE(page.model()->shownDevice(), 3);
        page.Slot_ShowMonitorData(5);
        QCOMPARE(page.model()->shownDevice(), 5);
        page.shownOnly()->setChecked(false);
        QCOMPARE(page.model()->shownDevice(), -1);
    }

    // What a run left behind is offered at the next start; a foreign file
    // is listed with its reason and cannot be viewed or saved.
    void leftOverRecordingsAreOffered()
    {
        QTemporaryDir folder;
        // An empty folder offers nothing and returns no dialog.
        QVERIFY(!UiRecordingRecovery::offer(folder.path(), nullptr));
        {
            // The model is destroyed while still recording, which leaves its file behind as an
            // interrupted run would.
            RealTimeRecordingTableModel running;
            running.setFolder(folder.path());
            running.OnStartRecording(3);
            for (int i = 0; i < 2; ++i)
                QVERIFY(QMetaObject::invokeMethod(&running, "OnTimerTimeout"));
        } // the program ends while recording
        // A file named like a recording but filled with 4096 'x' bytes, so it is not a recording
        // the store can read.
        QFile foreign(folder.filePath("recording-zzz.sqlite"));
        QVERIFY(foreign.open(QIODevice::WriteOnly));
        foreign.write(QByteArray(4096, 'x'));
        foreign.close();

        QPointer<UiRecordingRecovery> dialog = UiRecordingRecovery::offer(folder.path(), nullptr);
        QVERIFY(dialog);
        QCOMPARE(dialog->list()->count(), 2);
        // The left-over run is listed first: two timer ticks give two rows, recorded for battery
        // 3.
        QVERIFY2(dialog->list()->item(0)->text().endsWith(": 2 rows, batteries 3"),
                 qPrintable(dialog->list()->item(0)->text()));
        QCOMPARE(dialog->list()->item(1)->text(),
                 RecordingStore::statusText(RecordingStore::Status::Foreign, foreign.fileName()));
        // Selecting the foreign file disables VIEW and SAVE, and selecting the recording enables
        // them again.
        dialog->list()->setCurrentRow(1);
        QVERIFY(!button(dialog, "VIEW")->isEnabled());
        QVERIFY(!button(dialog, "SAVE")->isEnabled());
        dialog->list()->setCurrentRow(0);
        QVERIFY(button(dialog, "SAVE")->isEnabled());
        QCOMPARE(dialog->selectedRecording()->rowCount(), 2);
        // Column 2 of the recording holds the battery id, 3.
        QCOMPARE(dialog->selectedRecording()->data(dialog->selectedRecording()->index(1, 2)).toUInt(), 3u);

        int viewedRows = -1;
        QString lastDevice;
        // VIEW opens a modal holding the history data table, which is read before it is closed.
        onNextModal([&viewedRows, &lastDevice](QWidget *modal) {
            if (const auto *table = modal->findChild<QTableView *>("HistoryDataTable")) {
                viewedRows = table->model()->rowCount();
                lastDevice = table->model()->index(1, 2).data().toString();
            }
            modal->close();
        });
        button(dialog, "VIEW")->click();
        QCOMPARE(viewedRows, 2);
        QCOMPARE(lastDevice, QStringLiteral("3"));

        // DELETE asks for confirmation first, and Yes is clicked for it.
        onNextModal([](QWidget *modal) {
            auto *box = qobject_cast<QMessageBox *>(modal);
            QVERIFY(box);
            box->button(QMessageBox::Yes)->click();
        });
        button(dialog, "DELETE")->click();
        // Deleting the selected recording leaves only the foreign file in the folder and in the
        // list.
        QCOMPARE(RecordingStore::files(folder.path()), QStringList{foreign.fileName()});
        QCOMPARE(dialog->list()->count(), 1);
        dialog->close();
    }

    void historyEventsPage()
    {
        UiHistoryEvents page;
        QCOMPARE(buttonTexts(&page),
                 QStringList({"HistoryDataOperButton:READ ALL", "HistoryDataOperButton:STOP",
                              "HistoryDataOperButton:SAVE", "HistoryDataClearButton:DELETE ALL",
                              "HistoryDataOperButton:EARLIER READ-OUTS"}));
        const auto *header = page.findChild<UiHistoryHeader *>();
        QCOMPARE(header->title()->text(), QStringLiteral("History Events"));
        QCOMPARE(header->icon()->size(), QSize(57, 60));
        QCOMPARE(page.progress()->objectName(), QStringLiteral("HistoryEventProgress"));
        QCOMPARE(page.progress()->format(), QStringLiteral("%v/%m"));
        QVERIFY(page.progress()->isTextVisible());

        // The model's signals drive the bar: with format "%v/%m", a range of 12 and a value of 5
        // read "5/12".
        emit page.model()->newProgressRange(12);
        emit page.model()->newProgressValue(5);
        QCOMPARE(page.progress()->maximum(), 12);
        QCOMPARE(page.progress()->text(), QStringLiteral("5/12"));

        QString title;
        QString text;
        // Armed first, because the information box opened by OnSetMaximum(0) is modal.
        readNextBox(&title, &text);
        page.OnSetMaximum(0);
        QCOMPARE(title, QStringLiteral("Info"));
        QCOMPARE(text, QStringLiteral("No history event in the BMS."));
        // A zero maximum only informs the user; the bar keeps its earlier range of 12.
        QCOMPARE(page.progress()->maximum(), 12);

        QString proposal;
        onNextModal([&proposal](QWidget *modal) {
            auto *dialog = qobject_cast<QFileDialog *>(modal);
            QCOMPARE(dialog->windowTitle(), QStringLiteral("Save History Event"));
            proposal = dialog->selectedFiles().value(0);
            dialog->reject();
        });
        button(&page, "SAVE")->click();
        // The proposed name is "historyEvent." followed by a timestamp.
        QVERIFY2(QFileInfo(proposal).fileName().startsWith("historyEvent.20"), qPrintable(proposal));
    }
};

QTEST_MAIN(TestHistoryPages)
#include "tst_historypages.moc"
