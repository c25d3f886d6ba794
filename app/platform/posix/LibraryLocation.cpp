/*
 * Finds the folder of the shared object holding this code by asking the dynamic loader which file
 * contains this function's address.
 */
#include "platform/LibraryLocation.h"

#include <QFileInfo>
#include <dlfcn.h>

namespace Platform {

QString libraryDirectory()
{
    Dl_info info = {};
    if (dladdr(reinterpret_cast<void *>(&libraryDirectory), &info) == 0 || !info.dli_fname)
        return QString();
    return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath();
}

} // namespace Platform
