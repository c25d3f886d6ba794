#include "CardBuild.h"

// Four-channel PCI Express cards: the PCI protocol with channel index first,
// plus reference type 100.
const CardBuild kCardBuild = {
    4, true, {0x218AEF26, 0x3DC3, 0x4A8C, {0x93, 0x03, 0xFB, 0xAD, 0x1D, 0x92, 0xDD, 0xF6}}, true};
