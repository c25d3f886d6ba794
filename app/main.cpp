/*
 * Starts the program: answers the version and help requests before any Qt object exists, then
 * builds the application, runs the startup steps in order, loads the signal catalogue and shows
 * the main window, and offers to recover recordings before the event loop begins.
 */
#include "CommandLine.h"
#include "Startup.h"
#include "can/SignalValues.h"
#include "logging/Log.h"
#include "store/RecordingFolder.h"
#include "ui/MainWidger.h"
#include "ui/UiRecordingRecovery.h"

#include <QApplication>
#include <cstdio>

int main(int argc, char *argv[])
{
    switch (CommandLine::read(argc, argv)) {
    case CommandLine::ShowVersion:
        std::fputs(qPrintable(CommandLine::versionText()), stdout);
        return 0;
    case CommandLine::ShowHelp:
        std::fputs(qPrintable(CommandLine::helpText()), stdout);
        return 0;
    case CommandLine::Run:
        break;
    }
    Startup::setApplicationAttributes();
    QApplication app(argc, argv);
    Startup::installFontSubstitutes();
    Startup startup(app);
    startup.chooseLanguage();
    startup.installLogging();
    startup.writeBanner();
    startup.installStyleSheet();

    // The catalogue and its refresh timer exist before any page reads it.
    LOG_INFO() << "loading signal...";
    SignalValues::instance();

    LOG_INFO() << "loading view...";
    MainWidger window;
    // Closing this window then ends the event loop.
    window.setAttribute(Qt::WA_QuitOnClose);
    window.show();
    LOG_INFO() << "init everything successed.";
    // Runs after show, so the offer can appear over the visible main window.
    UiRecordingRecovery::offer(RecordingFolder::path(), &window);

    return app.exec();
}
