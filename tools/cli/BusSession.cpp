/*
 * Opens the adapter library, the signal catalogue and the CAN service for one subcommand, and
 * waits on the bus by running a nested Qt event loop that polls a condition every 20 ms. open must
 * succeed before service, values, stopDecoding, listen, requireBattery or isOnline are used, since
 * they reach through the pointers it fills. The destructor closes the service only if it was
 * opened.
 */
#include "BusSession.h"

#include "CliOutput.h"
#include "Interrupt.h"

#include "can/CanDevice.h"
#include "can/CanService.h"
#include "can/SignalValues.h"
#include "can/VciLibrary.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>

namespace {

constexpr int PollMs = 20;
constexpr int StatusSignal = 5;
constexpr uint OfflineStatus = 3;

} // namespace

BusSession::BusSession(const BusOptions &options, CliOutput &output) : mOptions(options), mOutput(output) {}

BusSession::~BusSession()
{
    if (mService && mService->isOpened())
        mService->closeService();
}

bool BusSession::open()
{
    mOptions.applyEnvironment();
    mLibrary = std::make_unique<VciLibrary>(mOptions.library);
    if (!mLibrary->load()) {
        mOutput.message(QStringLiteral("cannot load the adapter library \"%1\"").arg(mOptions.library));
        return false;
    }
    mValues = std::make_unique<SignalValues>();
    mService = std::make_unique<CanService>(mLibrary->functions(), mValues.get());
    // Cuts the catalogue's deviceReconnect signal off from the service, so the service does not
    // act on it here.
    QObject::disconnect(mValues.get(), &SignalValues::deviceReconnect, mService.get(),
                        &CanService::OnDeviceReconnect);
    if (mService->initService(mOptions.deviceType, mOptions.deviceIndex, true, mOptions.channel,
                              mOptions.bitrate) < 0) {
        mOutput.message(QStringLiteral("cannot open the CAN adapter (library %1, device type %2, index %3, "
                                       "channel %4)")
                            .arg(mLibrary->fileName())
                            .arg(mOptions.deviceType)
                            .arg(mOptions.deviceIndex)
                            .arg(mOptions.channel));
        return false;
    }
    return true;
}

void BusSession::stopDecoding()
{
    QObject::disconnect(mService->device(), &CanDevice::newFrames, mService.get(),
                        &CanService::OnNewCanFrames);
}

bool BusSession::waitUntil(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    QTimer poll;
    // Each tick checks the condition, an interrupt and the elapsed time, so a wait ends within
    // about one 20 ms tick of any of them.
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done() || Interrupt::requested() || clock.elapsed() >= timeoutMs)
            loop.quit();
    });
    poll.start(PollMs);
    // A condition that already holds returns at once, without running the loop.
    if (!done())
        loop.exec();
    return done();
}

QVector<quint8> BusSession::listen()
{
    // A condition that never holds makes the wait last the whole window unless the user
    // interrupts.
    waitUntil([] { return false; }, mOptions.listenMs);
    QVector<quint8> ids = mValues->knownDeviceIds();
    std::sort(ids.begin(), ids.end());
    return ids;
}

bool BusSession::requireBattery(int id)
{
    if (id < 0 || id >= CanService::SlaveCount) {
        mOutput.message(QStringLiteral("no battery can have the ID %1 (0 to 27)").arg(id));
        return false;
    }
    const bool heard = waitUntil([&] { return isOnline(id); }, mOptions.listenMs);
    if (!heard && !Interrupt::requested())
        mOutput.message(QStringLiteral("battery %1 is not on the bus (nothing heard from it in %2 s)")
                            .arg(id)
                            .arg(mOptions.listenMs / 1000.0));
    return heard;
}

bool BusSession::isOnline(int id) const
{
    // The battery must have been heard at least once, and its status signal must not be 3, the
    // code that BatteryText::status words as Offline.
    return mValues->knownDeviceIds().contains(quint8(id)) &&
           mValues->value(quint32(id), StatusSignal).toUInt() != OfflineStatus;
}
