/*
 * Shoots a firmware upgrade of a simulated battery: shoot opens the firmware page for the device,
 * writes a generated image to a temporary directory and grabs the upgrade dialog with that file
 * chosen. It then starts the upgrade on the page and grabs it mid-way, and again once a result
 * label appears or 60 s pass. Every wait pumps the event loop, and a failed write only makes the
 * result false.
 */
#include "FirmwareShots.h"

#include "ui/MainWidger.h"
#include "ui/UiFirmware.h"
#include "ui/UiFirmwareUpdateDialog.h"
#include "ui/UiMainLeft.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPixmap>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTextStream>

namespace {

constexpr int ImageSize = 40 * 1024;
const QSize WindowSize(1641, 973);

// Keeps the event loop going until done or timeoutMs.
template <typename Done> bool settle(int timeoutMs, Done done)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

QString resultText(UiFirmware *page)
{
    for (QLabel *label : page->findChildren<QLabel *>()) {
        // The label texts are compared with translated texts, so the result is found in either
        // language.
        if (label->text() == UiFirmware::tr("SUCCESS") || label->text() == UiFirmware::tr("FAILED"))
            return label->text();
    }
    return QString();
}

} // namespace

FirmwareShots::FirmwareShots(const QString &language, const QDir &outputDir)
    : mLanguage(language), mOutputDir(outputDir)
{
}

bool FirmwareShots::save(QWidget &widget, const QString &name) const
{
    const QString path = mOutputDir.filePath(QStringLiteral("%1-%2.png").arg(mLanguage, name));
    const bool saved = widget.grab().save(path);
    QTextStream(stdout) << (saved ? "wrote " : "could not write ") << path << Qt::endl;
    return saved;
}

bool FirmwareShots::shoot(MainWidger &window, uint devId)
{
    window.show();
    window.resize(WindowSize);
    window.left()->OnClickButton(UiMainLeft::Firmware);
    auto *page = window.findChild<UiFirmware *>();
    if (!page)
        return false;
    page->Slot_ShowMonitorData(devId);
    settle(2500, [] { return false; }); // the info fields fill

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("BL100-V3.01.00.bin"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // A header text comes first, then padding up to 40960 bytes with a pattern computed from each
    // byte's position.
    QByteArray image("BL100V3.01.00-LFP16S");
    for (int i = image.size(); i < ImageSize; ++i)
        image.append(char(i * 37));
    file.write(image);
    file.close();

    bool ok = true;
    {
        UiFirmwareUpdateDialog dialog(QStringLiteral("V1.0"));
        dialog.choose(path);
        dialog.show();
        settle(300, [] { return false; });
        ok = save(dialog, QStringLiteral("firmware-dialog")) && ok;
    }
    page->OnConfirmPath(path, image);
    page->OnClickStart();
    auto *progress = page->findChild<QProgressBar *>();
    // Takes the mid-way shot once the bar reaches 40, or after 20 s.
    settle(20000, [progress] { return progress->value() >= 40; });
    ok = save(window, QStringLiteral("firmware-running")) && ok;
    settle(60000, [page] { return !resultText(page).isEmpty(); });
    settle(1200, [] { return false; });
    ok = save(window, QStringLiteral("firmware-done")) && ok;
    return ok;
}
