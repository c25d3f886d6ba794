/*
 * Asks isatty about the stream's file descriptor, so files and pipes give false.
 */
#include "platform/Terminal.h"

#include <unistd.h>

namespace Platform {

bool isTerminal(std::FILE *stream)
{
    return ::isatty(::fileno(stream)) == 1;
}

} // namespace Platform
