#pragma once

#include <QString>

namespace Platform {

// Sends text to the platform's debugger output channel.
void writeDebugOutput(const QString &text);

} // namespace Platform
