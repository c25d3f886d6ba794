#pragma once

#include <QString>

class QApplication;

// The start-up steps that precede the main window, in the order main()
// runs them.
class Startup
{
public:
    // appDir: folder of config.txt and logs.txt; empty means the
    // application directory.
    explicit Startup(QApplication &app, const QString &appDir = QString());

    void chooseLanguage();
    void installLogging();
    void writeBanner();
    void installStyleSheet();

    // Windows' UI font is missing elsewhere: map it to an installed CJK
    // font so that Chinese texts render.
    static void installFontSubstitutes();

private:
    QApplication &mApp;
    QString mAppDir;
};
