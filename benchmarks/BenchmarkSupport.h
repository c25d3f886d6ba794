#pragma once

#include <QtGlobal>

// Measuring aids shared by the benchmarks (Linux: CPU times from the
// kernel's accounting).
namespace BenchmarkSupport {

// User + system CPU seconds of this process.
double ownCpuSeconds();
// User + system CPU seconds of another process, -1 if it cannot be read.
double processCpuSeconds(qint64 pid);

} // namespace BenchmarkSupport
