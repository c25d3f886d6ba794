/*
 * Uses Qt's generic config and data locations as the user's settings and state folders.
 */
#include "platform/UserFolders.h"

#include <QStandardPaths>

namespace Platform {

QString userConfigFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
}

QString userStateFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

} // namespace Platform
