#pragma once

#include <QDir>
#include <QString>

class MainWidger;

// Pictures of the firmware page during and after an image upgrade of a
// simulated battery over CAN, and of the upgrade dialog with a file chosen:
// "<language>-firmware-running.png", "-firmware-done.png", "-firmware-dialog.png".
class FirmwareShots
{
public:
    FirmwareShots(const QString &language, const QDir &outputDir);

    bool shoot(MainWidger &window, uint devId);

private:
    bool save(QWidget &widget, const QString &name) const;
    QString writeImage() const;

    QString mLanguage;
    QDir mOutputDir;
};
