#pragma once

#include <cstdio>

namespace Platform {

// Whether the stream goes to an interactive terminal (not a file or pipe).
bool isTerminal(std::FILE *stream);

} // namespace Platform
