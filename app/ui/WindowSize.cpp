#include "ui/WindowSize.h"

#include <algorithm>

namespace {
// Room left for the window frame when the screen is smaller than the window.
const int FrameWidth = 19;
const int FrameHeight = 39;
} // namespace

QSize WindowSize::forAvailable(const QSize &available)
{
    if (available.width() > MaxWidth - 2 && available.height() > MaxHeight - 2)
        return QSize(MaxWidth, MaxHeight);
    return QSize(available.width() - FrameWidth, available.height() - FrameHeight);
}

QSize WindowSize::clamped(const QSize &size)
{
    return QSize(std::min(size.width(), MaxWidth), std::min(size.height(), MaxHeight));
}
