#pragma once

#include <QString>

namespace Platform {

// The adapter library the program loads when ORVALIX_VCI names none.
QString defaultAdapterLibrary();

} // namespace Platform
