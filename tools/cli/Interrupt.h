#pragma once

// Ctrl-C (and a polite termination request) asks the running job to stop
// at its next safe point, between two requests; nothing is cut mid-frame.
class Interrupt
{
public:
    static void install();
    static bool requested();
};
