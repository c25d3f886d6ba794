/*
 * Provides bounds-checked reads from a request's input and a single word write to its output, for
 * the card drivers.
 */
#pragma once

#include <DeviceRegistry.h>

#include <cstdint>
#include <cstring>

// Reads little-endian words from a request's input buffer.
class RequestBuffer
{
public:
    explicit RequestBuffer(const Win32::IoRequest &request) : mRequest(request) {}

    // Offset 28 with size 4 fits a 32-byte input; offset 29 with size 4 does not.
    bool has(size_t offset, size_t size) const { return offset + size <= mRequest.input.size(); }
    uint32_t word(size_t offset) const
    {
        // An out-of-range read gives 0 instead of failing, so callers must test has when 0 is a
        // meaningful value.
        uint32_t value = 0;
        if (has(offset, sizeof(value)))
            std::memcpy(&value, mRequest.input.data() + offset, sizeof(value));
        return value;
    }
    uint64_t quad(size_t offset) const
    {
        uint64_t value = 0;
        if (has(offset, sizeof(value)))
            std::memcpy(&value, mRequest.input.data() + offset, sizeof(value));
        return value;
    }
    // No bounds check happens here; callers test the range with has first.
    const uint8_t *at(size_t offset) const { return mRequest.input.data() + offset; }

private:
    const Win32::IoRequest &mRequest;
};

// Writes a little-endian word at the start of the output buffer.
inline bool putWord(const Win32::IoRequest &request, uint32_t value)
{
    if (!request.output || request.outputSize < sizeof(value))
        return false;
    std::memcpy(request.output, &value, sizeof(value));
    return true;
}
