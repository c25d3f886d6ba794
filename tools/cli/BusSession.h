#pragma once

#include "BusOptions.h"

#include <QVector>
#include <functional>
#include <memory>

class CanService;
class CliOutput;
class SignalValues;
class VciLibrary;

// The bus for one subcommand: the adapter library, the signal catalogue
// and the CAN service of the GUI program, opened with the chosen adapter.
// Unlike the GUI it sets no battery clock on its own: the CLI writes only
// what the user asked for.
class BusSession
{
public:
    BusSession(const BusOptions &options, CliOutput &output);
    ~BusSession();

    // False, with the reason said, when the library or the adapter failed.
    bool open();

    CanService &service() { return *mService; }
    SignalValues &values() { return *mValues; }

    // For jobs that only take the frames (trace, watch): the service and
    // its catalogue no longer decode them, which halves the work per frame.
    void stopDecoding();

    // Runs the event loop until done() holds, the time is up or the user
    // interrupts; returns done()'s last answer.
    static bool waitUntil(const std::function<bool()> &done, int timeoutMs);
    // Listens for the whole window; the batteries heard, in ascending order.
    QVector<quint8> listen();
    // Waits (at most the listen window) for the battery's broadcasts; says
    // so and returns false when it stays silent.
    bool requireBattery(int id);
    // True while the battery is heard or its silence is shorter than the
    // catalogue's offline time.
    bool isOnline(int id) const;

private:
    BusOptions mOptions;
    CliOutput &mOutput;
    std::unique_ptr<VciLibrary> mLibrary;
    std::unique_ptr<SignalValues> mValues;
    std::unique_ptr<CanService> mService;
};
