#include "platform/UserFolders.h"

#include <QDir>

namespace Platform {

namespace {

// The XDG base directory rule: the variable when it holds an absolute
// path, otherwise the fallback under the home folder.
QString xdgFolder(const char *variable, const QString &fallback)
{
    const QString chosen = qEnvironmentVariable(variable);
    if (!chosen.isEmpty() && QDir::isAbsolutePath(chosen))
        return QDir::cleanPath(chosen);
    return QDir::homePath() + QLatin1Char('/') + fallback;
}

} // namespace

QString userConfigFolder()
{
    return xdgFolder("XDG_CONFIG_HOME", QStringLiteral(".config"));
}

QString userStateFolder()
{
    return xdgFolder("XDG_STATE_HOME", QStringLiteral(".local/state"));
}

} // namespace Platform
