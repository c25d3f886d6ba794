#pragma once

#include "can/SignalDescriptor.h"

#include <array>

// The fixed catalogue of the 210 broadcast signals, one row per signal in
// ascending signal order. It is the only place that knows bit positions.
class SignalCatalogue
{
public:
    static constexpr int SignalCount = 210;

    struct Row
    {
        quint32 frameKey; // identifier >> 8
        SignalDescriptor descriptor;
        int decimals;     // shown decimals
        const char *unit; // untranslated source text ("" for none)
    };

    static const std::array<Row, SignalCount> &rows();
};
