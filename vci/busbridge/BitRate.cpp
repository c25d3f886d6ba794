#include "BitRate.h"

#include <algorithm>
#include <iterator>

namespace BitRate {
namespace {

struct PairRow
{
    uint8_t timing0;
    uint8_t timing1;
    int bitRate;
};

// 0x00/0x1C is also what the GUI program writes for bit rates it does not
// know; it is 500 kbit/s on the controllers these bytes were made for.
constexpr PairRow kPairs[] = {
    {0xBF, 0xFF, 5000},   {0x31, 0x1C, 10000},  {0x18, 0x1C, 20000},   {0x87, 0xFF, 40000},
    {0x09, 0x1C, 50000},  {0x83, 0xFF, 80000},  {0x04, 0x1C, 100000},  {0x03, 0x1C, 125000},
    {0x81, 0xFA, 200000}, {0x01, 0x1C, 250000}, {0x80, 0xFA, 400000},  {0x00, 0x1C, 500000},
    {0x80, 0xB6, 666666}, {0x00, 0x16, 800000}, {0x00, 0x14, 1000000},
};

struct WordRow
{
    uint32_t word;
    int bitRate;
};

// 0x000160B3 is the word the GUI program sends for 20 kbit/s.
constexpr WordRow kWords[] = {
    {0x001C01C1, 5000},   {0x001C00E0, 10000},   {0x000160B3, 20000},  {0x001C002C, 50000},
    {0x00160023, 100000}, {0x001C0011, 125000},  {0x001C0008, 250000}, {0x00060007, 500000},
    {0x00060004, 800000}, {0x00060003, 1000000},
};

} // namespace

int fromRegisterPair(uint8_t timing0, uint8_t timing1)
{
    const auto row = std::find_if(std::begin(kPairs), std::end(kPairs), [=](const PairRow &r) {
        return r.timing0 == timing0 && r.timing1 == timing1;
    });
    return row == std::end(kPairs) ? 0 : row->bitRate;
}

int fromTimingWord(uint32_t word)
{
    const auto row =
        std::find_if(std::begin(kWords), std::end(kWords), [=](const WordRow &r) { return r.word == word; });
    return row == std::end(kWords) ? 0 : row->bitRate;
}

} // namespace BitRate
