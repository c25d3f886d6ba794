#include "platform/DefaultAdapter.h"

namespace Platform {

// No card driver exists here: the Qt SerialBus library reaches the bus.
QString defaultAdapterLibrary()
{
    return QStringLiteral("busbridge");
}

} // namespace Platform
