#include "can/BusTiming.h"

#include <algorithm>
#include <iterator>

namespace BusTiming {
namespace {

struct PairRow
{
    int kbitPerSecond;
    RegisterPair pair;
};

// 500 kbit/s is deliberately absent: it shares the default pair.
constexpr PairRow kPairs[] = {
    {5, {0xBF, 0xFF}},   {10, {0x31, 0x1C}},  {20, {0x18, 0x1C}},  {40, {0x87, 0xFF}},   {50, {0x09, 0x1C}},
    {80, {0x83, 0xFF}},  {100, {0x04, 0x1C}}, {125, {0x03, 0x1C}}, {200, {0x81, 0xFA}},  {250, {0x01, 0x1C}},
    {400, {0x80, 0xFA}}, {666, {0x80, 0xB6}}, {800, {0x00, 0x16}}, {1000, {0x00, 0x14}},
};
constexpr RegisterPair kDefaultPair = {0x00, 0x1C};

struct WordRow
{
    int kbitPerSecond;
    uint32_t word;
};

// 250 kbit/s is deliberately absent: it shares the default word. The 20
// kbit/s word is the one the adapters in the field were set up with.
constexpr WordRow kWords[] = {
    {5, 0x001C01C1},   {10, 0x001C00E0},  {20, 0x000160B3},  {50, 0x001C002C},   {100, 0x00160023},
    {125, 0x001C0011}, {500, 0x00060007}, {800, 0x00060004}, {1000, 0x00060003},
};
constexpr uint32_t kDefaultWord = 0x001C0008;

template <typename Row> const Row *find(const Row *begin, const Row *end, int kbitPerSecond)
{
    const Row *row =
        std::find_if(begin, end, [kbitPerSecond](const Row &r) { return r.kbitPerSecond == kbitPerSecond; });
    return row == end ? nullptr : row;
}

} // namespace

RegisterPair registerPair(int kbitPerSecond)
{
    const PairRow *row = find(std::begin(kPairs), std::end(kPairs), kbitPerSecond);
    return row ? row->pair : kDefaultPair;
}

uint32_t timingWord(int kbitPerSecond)
{
    const WordRow *row = find(std::begin(kWords), std::end(kWords), kbitPerSecond);
    return row ? row->word : kDefaultWord;
}

} // namespace BusTiming
