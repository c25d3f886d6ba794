#pragma once

#include <QSize>

// The main window's size: it fits the screen's available area and never
// grows past 1641 × 973.
class WindowSize
{
public:
    static constexpr int MaxWidth = 1641;
    static constexpr int MaxHeight = 973;

    // The size for a screen whose available area is available.
    static QSize forAvailable(const QSize &available);
    // size with each side cut to the maximum.
    static QSize clamped(const QSize &size);
};
