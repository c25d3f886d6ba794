#pragma once

#include <QString>

class QApplication;

// The start-up steps that precede the main window, in the order main()
// runs them.
class Startup
{
public:
    // appDir: folder of the executable (AppPaths decides where config.txt
    // and logs.txt go); empty means the application directory.
    explicit Startup(QApplication &app, const QString &appDir = QString());

    // Before the application object exists: the windows are plain raster
    // windows, since the program draws no OpenGL. Otherwise the platform
    // loads a GL driver for every window (a software one alone holds some
    // 50 MB), though nothing uses it.
    static void setApplicationAttributes();

    void chooseLanguage();
    void installLogging();
    void writeBanner();
    void installStyleSheet();

    // Windows' UI font is missing elsewhere: map it to an installed CJK
    // font so that Chinese texts render.
    static void installFontSubstitutes();

private:
    QApplication &mApp;
    QString mConfigDir;
    QString mLogDir;
};
