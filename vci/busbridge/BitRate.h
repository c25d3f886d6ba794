#pragma once

#include <cstdint>

// The bit rate (bit/s) that a caller's bus-timing values stand for: the two
// timing register bytes of VciInitConfig, or the VCI_SetReference type-0
// word. 0 when the value is not one the GUI program's tables produce.
namespace BitRate {

int fromRegisterPair(uint8_t timing0, uint8_t timing1);
int fromTimingWord(uint32_t word);

} // namespace BitRate
