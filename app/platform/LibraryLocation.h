#pragma once

#include <QString>

namespace Platform {

// Folder of the file this library was loaded from; empty when unknown.
QString libraryDirectory();

} // namespace Platform
