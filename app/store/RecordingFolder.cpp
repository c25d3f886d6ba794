#include "store/RecordingFolder.h"

#include <QCoreApplication>

QString RecordingFolder::path()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/recordings");
}
