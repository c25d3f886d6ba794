/*
 * Once install runs, SIGINT and SIGTERM only set a sig_atomic_t flag that requested() reports.
 */
#include "Interrupt.h"

#include <csignal>

namespace {

volatile std::sig_atomic_t g_requested = 0;

void onSignal(int)
{
    g_requested = 1;
}

} // namespace

void Interrupt::install()
{
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
}

bool Interrupt::requested()
{
    return g_requested != 0;
}
