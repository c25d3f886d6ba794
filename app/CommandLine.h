#pragma once

#include <QString>

// The two options the program answers before any window exists, so that
// they work without a display. Every other argument goes to the
// application object, as before.
class CommandLine
{
public:
    enum Answer
    {
        Run,
        ShowVersion,
        ShowHelp
    };

    static Answer read(int argc, const char *const *argv);
    static QString versionText();
    static QString helpText();
};
