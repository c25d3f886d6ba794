/*
 * Carries out start-up steps against one QApplication. The constructor resolves the configuration
 * and log directories through AppPaths once, and the later steps read them. chooseLanguage
 * consults config.txt, installs a Qt translator and switches the Utils text table. installLogging
 * adds a file destination and a debug-output destination to the shared logger. installStyleSheet
 * takes the palette and style sheet from a resource. The static steps touch only process-wide Qt
 * settings.
 */
#include "Startup.h"

#include "AppConfig.h"
#include "Utils.h"
#include "logging/DestinationFactory.h"
#include "logging/LibraryMessages.h"
#include "logging/Log.h"
#include "platform/AppPaths.h"

#include <QApplication>
#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QPalette>
#include <QTextCodec>
#include <QTranslator>

namespace {
// The size limit (20 MiB) and backup count passed to the log file destination.
const qint64 LogFileMaxSize = 20 * 1024 * 1024;
const int LogBackupCount = 2;
const char *const Hyphens = "--------------------------------------------------------------------------";
} // namespace

Startup::Startup(QApplication &app, const QString &appDir) : mApp(app)
{
    const AppPaths paths(appDir);
    mConfigDir = paths.configDirectory();
    mLogDir = paths.stateDirectory();
}

void Startup::setApplicationAttributes()
{
    QApplication::setAttribute(Qt::AA_ForceRasterWidgets);
}

void Startup::chooseLanguage()
{
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));
    // Parented to the application, so it is freed with it even when it is never installed.
    auto *translator = new QTranslator(&mApp);
    const AppConfig config(mConfigDir);
    LOG_INFO() << "loading language...";
    // Reading the key may write language=0 into config.txt. If the "cn" translation fails to load,
    // the widgets stay in English while Utils still serves Chinese texts.
    if (config.isChinese()) {
        if (translator->load(QStringLiteral("cn"), QStringLiteral(":/resource/language")))
            QCoreApplication::installTranslator(translator);
        Utils::instance().setLanguage(1);
    } else {
        Utils::instance().setLanguage(0);
    }
}

void Startup::installLogging()
{
    Logging::Logger &logger = Logging::Logger::instance();
    logger.setLevel(Logging::TraceLevel);
    const Logging::DestinationPtr file = Logging::DestinationFactory::makeFileDestination(
        mLogDir + QStringLiteral("/logs.txt"), true, LogFileMaxSize, LogBackupCount);
    const Logging::DestinationPtr debugOutput = Logging::DestinationFactory::makeDebugOutputDestination();
    logger.addDestination(file);
    logger.addDestination(debugOutput);
    Logging::LibraryMessages::install();
}

void Startup::writeBanner()
{
    LOG_INFO() << "!";
    LOG_INFO() << "!";
    LOG_INFO() << "!";
    LOG_INFO() << Hyphens;
    LOG_INFO() << "ORVALIX Upper Computer";
    LOG_INFO() << AppConfig::Version.toLatin1().constData();
    // __DATE__ and __TIME__ give when this file was compiled, not when the program starts.
    LOG_INFO() << __DATE__ << " " << __TIME__;
    LOG_INFO() << Hyphens;
    LOG_INFO() << "main: application start!";
}

void Startup::installStyleSheet()
{
    LOG_INFO() << "loading css file...";
    QFile file(QStringLiteral(":/resource/flatwhite.css"));
    // Without the resource, the application keeps its default palette and style.
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QByteArray bytes = file.readAll();
    // qstrnlen stops at the first zero byte, so a NUL in the resource ends the style sheet text
    // there.
    const QString styleSheet =
        QString::fromLatin1(bytes.constData(), int(qstrnlen(bytes.constData(), uint(bytes.size()))));
    // The seven characters from offset 20 are read as a colour name and used as both the button
    // and the window colour of the palette; if they name no colour, the QColor is invalid.
    const QColor base(styleSheet.mid(20, 7));
    mApp.setPalette(QPalette(base, base));
    mApp.setStyleSheet(styleSheet);
}

void Startup::installFontSubstitutes()
{
    const QString windowsFont = QStringLiteral("Microsoft YaHei");
    const QStringList families = QFontDatabase().families();
    // Where the Windows font is installed, nothing is mapped.
    if (families.contains(windowsFont))
        return;
    // Zen Hei first: Micro Hei draws the degree-Celsius sign as a blank.
    const QStringList candidates = {QStringLiteral("WenQuanYi Zen Hei"), QStringLiteral("Noto Sans CJK SC"),
                                    QStringLiteral("Droid Sans Fallback")};
    // Only the first installed candidate, in list order, is used; with none installed, nothing is
    // mapped.
    for (const QString &candidate : candidates) {
        if (families.contains(candidate)) {
            QFont::insertSubstitution(windowsFont, candidate);
            return;
        }
    }
}
