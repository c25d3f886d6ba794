/*
 * Formats a subcommand's output: messages go to stderr with a prefix, JSON goes to stdout, and
 * progress is drawn either as one redrawn bar on a terminal or as percent lines otherwise. message
 * ends any bar first, so its text starts on a new line.
 */
#include "CliOutput.h"

#include "platform/Terminal.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

constexpr int BarWidth = 30;

} // namespace

CliOutput::CliOutput(const QString &command)
    : mCommand(command), mOut(stdout), mErr(stderr), mOutTerminal(Platform::isTerminal(stdout)),
      mErrTerminal(Platform::isTerminal(stderr))
{
}

void CliOutput::message(const QString &text)
{
    endProgress();
    mErr << "orvalix-cli " << mCommand << ": " << text << Qt::endl;
}

int CliOutput::fail(const QString &text)
{
    message(text);
    return Failed;
}

int CliOutput::usage(const QString &text)
{
    message(text);
    mErr << "Try 'orvalix-cli " << mCommand << " --help'." << Qt::endl;
    return BadUsage;
}

void CliOutput::json(const QJsonValue &value)
{
    QJsonDocument document;
    if (value.isArray())
        document.setArray(value.toArray());
    else
        document.setObject(value.toObject());
    mOut << document.toJson(QJsonDocument::Indented);
    mOut.flush();
}

void CliOutput::progress(int done, int total, const QString &label)
{
    // Integer percent: 7 of 40 gives 17%, which fills 17 * 30 / 100 = 5 of the 30 cells. A total
    // of 0 shows 100%.
    const int percent = total > 0 ? done * 100 / total : 100;
    if (mErrTerminal) {
        const int filled = percent * BarWidth / 100;
        // The \r returns to the start of the line, and ESC [K clears what an older, longer label
        // left behind.
        mErr << "\r[" << QString(filled, QLatin1Char('#')) << QString(BarWidth - filled, QLatin1Char(' '))
             << "] " << percent << "% " << label << "\x1b[K";
        mErr.flush();
        mBarShown = true;
    } else if (percent != mLastPercent) {
        mErr << percent << "%" << Qt::endl;
    }
    mLastPercent = percent;
}

void CliOutput::endProgress()
{
    if (mBarShown)
        mErr << Qt::endl;
    mBarShown = false;
    // Resetting to -1 makes the next progress call print even at an unchanged percent.
    mLastPercent = -1;
}
