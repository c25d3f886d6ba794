/*
 * Returns the recordings directory path that AppPaths reports.
 */
#include "store/RecordingFolder.h"

#include "platform/AppPaths.h"

QString RecordingFolder::path()
{
    return AppPaths().recordingsDirectory();
}
