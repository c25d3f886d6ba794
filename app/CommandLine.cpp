/*
 * Scans the arguments for a version or help request and supplies the text to print for each. read
 * only decides and the caller prints, so nothing here needs the application object.
 */
#include "CommandLine.h"

#include "AppConfig.h"

#include <cstring>

CommandLine::Answer CommandLine::read(int argc, const char *const *argv)
{
    // Index 0 is the program name. Only exact matches count, and the first match wins: "-h -v"
    // gives ShowHelp.
    for (int index = 1; index < argc; ++index) {
        if (std::strcmp(argv[index], "--version") == 0 || std::strcmp(argv[index], "-v") == 0)
            return ShowVersion;
        if (std::strcmp(argv[index], "--help") == 0 || std::strcmp(argv[index], "-h") == 0)
            return ShowHelp;
    }
    return Run;
}

QString CommandLine::versionText()
{
    // The text ends in a newline, ready to print as is.
    return QStringLiteral("orvalix %1\n").arg(AppConfig::Version);
}

QString CommandLine::helpText()
{
    return QStringLiteral("Usage: orvalix [Qt options]\n"
                          "Host tool for lithium battery packs with a BMS on a CAN bus.\n"
                          "\n"
                          "  -h, --help     Show this help and exit.\n"
                          "  -v, --version  Show the version and exit.\n"
                          "\n"
                          "Other arguments go to Qt (for example -platform offscreen).\n"
                          "ORVALIX_VCI names the adapter library (default busbridge).\n"
                          "See orvalix(1) for where the program keeps its files.\n");
}
