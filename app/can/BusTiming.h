#pragma once

#include <cstdint>

// Bus timing for a bit rate (kbit/s), in the two forms the adapters take:
// the two timing register bytes of VciInitConfig (device types 3 and 4) and
// the 32-bit bus-timing word of VCI_SetReference type 0 (types 20 and 21).
// Bit rates missing from a table fall back to that table's default.
namespace BusTiming {

struct RegisterPair
{
    uint8_t timing0;
    uint8_t timing1;
};

RegisterPair registerPair(int kbitPerSecond);
uint32_t timingWord(int kbitPerSecond);

} // namespace BusTiming
