#include "platform/DebugOutput.h"

#include <cstdio>

namespace Platform {

// Without a debugger channel the text goes to standard error.
void writeDebugOutput(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
    std::fflush(stderr);
}

} // namespace Platform
