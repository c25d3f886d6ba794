/*
 * Defines the out-of-line virtual destructor of the abstract log destination.
 */
#include "logging/Destination.h"

namespace Logging {

Destination::~Destination() = default;

} // namespace Logging
