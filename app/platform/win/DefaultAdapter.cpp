/*
 * Names the adapter library used on Windows when no other is chosen.
 */
#include "platform/DefaultAdapter.h"

namespace Platform {

QString defaultAdapterLibrary()
{
    return QStringLiteral("kestrel");
}

} // namespace Platform
