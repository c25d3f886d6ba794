#pragma once

#include <QString>

namespace Platform {

// The user's folder for settings and the one for files the program keeps
// between runs (logs, recordings), without the program's own sub-folder.
QString userConfigFolder();
QString userStateFolder();

} // namespace Platform
