/*
 * Resolves each program folder from two facts found once at construction: whether a data folder
 * lies at the build's relative path from the executable, and whether the executable's folder is
 * writable. Shipped files follow the first fact, the user's files the second, and user folders are
 * created when asked for.
 */
#include "platform/AppPaths.h"

#include "platform/UserFolders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace {

// The installed tree's data and library folders, relative to its bin
// folder; the build fills them in from its install directories.
const char *const RelativeDataDir = ORVALIX_RELATIVE_DATADIR;
const char *const RelativeLibDir = ORVALIX_RELATIVE_LIBDIR;
const char *const UserSubFolder = "orvalix";

QString under(const QString &dir, const char *relative)
{
    // cleanPath folds the relative steps: "/opt/app/bin" with "../data" gives "/opt/app/data".
    return QDir::cleanPath(dir + QLatin1Char('/') + QLatin1String(relative));
}

} // namespace

AppPaths::AppPaths(const QString &appDir)
    : mAppDir(QDir::cleanPath(appDir.isEmpty() ? QCoreApplication::applicationDirPath() : appDir))
{
    mInstalledTree = QFileInfo(under(mAppDir, RelativeDataDir)).isDir();
    // An installed tree is never portable, even with a writable bin folder.
    mPortable = !mInstalledTree && QFileInfo(mAppDir).isWritable();
}

QString AppPaths::userFolder(const QString &base, const QString &sub) const
{
    QString folder = base + QLatin1Char('/') + QLatin1String(UserSubFolder);
    if (!sub.isEmpty())
        folder += QLatin1Char('/') + sub;
    // mkpath runs on every request and its failure is not checked, so the path is returned either
    // way.
    QDir().mkpath(folder);
    return folder;
}

QString AppPaths::configDirectory() const
{
    return mPortable ? mAppDir : userFolder(Platform::userConfigFolder());
}

QString AppPaths::stateDirectory() const
{
    return mPortable ? mAppDir : userFolder(Platform::userStateFolder());
}

QString AppPaths::recordingsDirectory() const
{
    const QString name = QStringLiteral("recordings");
    if (!mPortable)
        return userFolder(Platform::userStateFolder(), name);
    // The portable recordings folder is also created on request, like the user folders.
    const QString folder = mAppDir + QLatin1Char('/') + name;
    QDir().mkpath(folder);
    return folder;
}

QString AppPaths::firmwareDirectory() const
{
    // The portable firmware folder is not created here, unlike the user folders.
    return mPortable ? mAppDir + QStringLiteral("/firmware") : QDir::homePath();
}

QString AppPaths::exportDirectory() const
{
    return mPortable ? mAppDir : QDir::homePath();
}

QString AppPaths::dataDirectory() const
{
    // Outside an installed tree, shipped files are looked for beside the executable, portable or
    // not.
    return mInstalledTree ? under(mAppDir, RelativeDataDir) : mAppDir;
}

QString AppPaths::libraryDirectory() const
{
    return mInstalledTree ? under(mAppDir, RelativeLibDir) : mAppDir;
}

QString AppPaths::thresholdFile() const
{
    return dataDirectory() + QStringLiteral("/setting/threshold.cfg");
}

QString AppPaths::imageFile(const QString &name) const
{
    return dataDirectory() + QStringLiteral("/imgs/") + name;
}
