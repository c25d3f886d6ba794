#pragma once

#include <QDir>
#include <QSize>
#include <QString>

class MainWidger;

// Renders the pages of one main window, in one language, at each window
// size, to "<language>-<width>x<height>-<page>.png".
class ScreenshotSession
{
public:
    ScreenshotSession(const QString &language, const QDir &outputDir);

    // Shoots every page at every size; false when a file could not be written.
    bool shootAll(MainWidger &window, uint devId);
    // Starts recording the live values of the battery the window shows.
    static void startRecording(MainWidger &window);

private:
    bool shootProduction(MainWidger &window);
    // The warranty grid, the recording and the events read from the battery.
    bool shootHistory(MainWidger &window);
    bool save(const QPixmap &picture, const QSize &size, const QString &page) const;
    static void settle(int milliseconds);

    QString mLanguage;
    QDir mOutputDir;
};
