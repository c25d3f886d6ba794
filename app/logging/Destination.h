#pragma once

#include "logging/LogMessage.h"

#include <memory>

namespace Logging {

// Where formatted log lines go. Implementations must not log themselves:
// the logger holds its (non-recursive) mutex while calling write().
class Destination
{
public:
    virtual ~Destination();
    virtual void write(const LogMessage &message) = 0;
    virtual bool isValid() = 0;
    virtual QString type() const = 0;
};

using DestinationPtr = std::shared_ptr<Destination>;

} // namespace Logging
