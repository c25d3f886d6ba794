// The card driver stand-ins, registered when the platform layer loads this
// library: eight cards of each family, card n on busbridge device n, each
// channel on the bus that busbridge.ini names for it.
#include "HeronUsbDriver.h"
#include "KestrelCardDriver.h"
#include "PciCardDriver.h"

#include <cstdio>
#include <string>

namespace {

constexpr uint32_t kCardsPerFamily = 8;

struct Family
{
    const char *name;
    GUID interfaceClass;
    PciCardDriver::Kind kind;
};

const Family kFamilies[] = {
    {"MARLIN", {0xE76F40AC, 0x10D1, 0x4925, {0xAB, 0x6D, 0x45, 0x1A, 0x67, 0x62, 0x0B, 0xFA}}, {2, true}},
    {"OSPREY", {0x2EA8BE06, 0xE446, 0x4836, {0x9F, 0xE0, 0xCF, 0x4F, 0xAF, 0x5A, 0x3D, 0xD8}}, {1, false}},
    {"PETREL", {0x1FB93042, 0x9D42, 0x420F, {0xB9, 0x4E, 0x34, 0x00, 0x57, 0xE0, 0x30, 0xED}}, {4, true}},
    {"GANNET", {0x218AEF26, 0x3DC3, 0x4A8C, {0x93, 0x03, 0xFB, 0xAD, 0x1D, 0x92, 0xDD, 0xF6}}, {4, true}},
};

std::string format(const char *pattern, const char *text, uint32_t number)
{
    char buffer[96];
    std::snprintf(buffer, sizeof(buffer), pattern, text, number);
    return buffer;
}

struct Registration
{
    Registration()
    {
        for (uint32_t card = 0; card < kCardsPerFamily; ++card) {
            Win32::DeviceRegistry::add(format("\\\\.\\QXR4410Device%s%u", "", card),
                                       std::make_shared<KestrelCardDriver>(card));
            for (const Family &family : kFamilies)
                Win32::DeviceRegistry::add(format("\\\\?\\PCI#ORVALIX_%s#%u", family.name, card),
                                           std::make_shared<PciCardDriver>(card, family.kind),
                                           &family.interfaceClass);
        }
        HeronUsbDriver::registerAdapters();
    }
} gRegistration;

} // namespace
