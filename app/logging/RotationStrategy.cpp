/*
 * Defines the out-of-line virtual destructor of the abstract rotation strategy.
 */
#include "logging/RotationStrategy.h"

namespace Logging {

RotationStrategy::~RotationStrategy() = default;

} // namespace Logging
