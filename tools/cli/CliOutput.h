#pragma once

#include <QJsonValue>
#include <QString>
#include <QTextStream>

// Where a subcommand's words go: results on stdout, messages and progress
// on stderr, each message prefixed with the program and subcommand so a
// script's log says who spoke.
class CliOutput
{
public:
    static constexpr int Success = 0;
    static constexpr int Failed = 1;
    static constexpr int BadUsage = 2;

    explicit CliOutput(const QString &command);

    QTextStream &out() { return mOut; }
    QTextStream &err() { return mErr; }

    void message(const QString &text);
    // The message; returns Failed.
    int fail(const QString &text);
    // The message and where to find help; returns BadUsage.
    int usage(const QString &text);
    // One JSON document on stdout, followed by a line feed.
    void json(const QJsonValue &value);

    // A bar on a terminal, a line per whole percent otherwise.
    void progress(int done, int total, const QString &label);
    void endProgress();

    bool stdoutIsTerminal() const { return mOutTerminal; }

private:
    QString mCommand;
    QTextStream mOut;
    QTextStream mErr;
    bool mOutTerminal;
    bool mErrTerminal;
    int mLastPercent = -1;
    bool mBarShown = false;
};
