#pragma once

#include <win32api.h>

#include <cstdint>

// What tells the builds of the PCI card library apart. Each build links
// exactly one definition of kCardBuild.
struct CardBuild
{
    uint32_t channels;
    // One-channel cards leave the channel index out of every request.
    bool channelInRequests;
    GUID interfaceClass;
    // Reference type 100, a request without buffers.
    bool hasReference100;
};

extern const CardBuild kCardBuild;
