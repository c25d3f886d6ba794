/*
 * Runs a Qt event loop on its own std::thread. start spawns the thread and blocks on a condition
 * variable until body has published its loop and context object. stop quits that loop under the
 * same mutex and joins. body makes a QCoreApplication only when the process has none.
 */
#include "EventLoopThread.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <memory>
#include <system_error>

namespace {

// QCoreApplication keeps references to its arguments for its lifetime.
int gArgc = 1;
char gArg0[] = "busbridge";
char *gArgv[] = {gArg0, nullptr};

} // namespace

bool EventLoopThread::start()
{
    // A second start does not spawn another thread; it reports whether the loop still runs.
    if (mThread.joinable())
        return isRunning();
    mReadyFlag = false;
    try {
        mThread = std::thread([this] { body(); });
    } catch (const std::system_error &) {
        return false;
    }
    std::unique_lock<std::mutex> lock(mReadyMutex);
    // The predicate covers spurious wakeups and a notify that comes before this wait begins.
    mReady.wait(lock, [this] { return mReadyFlag; });
    return isRunning();
}

void EventLoopThread::stop()
{
    if (!mThread.joinable())
        return;
    {
        // As QThread::quit does: ending a loop from another thread is safe,
        // and needs no event delivery.
        std::lock_guard<std::mutex> lock(mReadyMutex);
        if (mLoop)
            mLoop->quit();
    }
    mThread.join();
}

void EventLoopThread::body()
{
    std::unique_ptr<QCoreApplication> ownApplication;
    if (!QCoreApplication::instance())
        ownApplication = std::make_unique<QCoreApplication>(gArgc, gArgv);
    {
        QEventLoop loop;
        QObject context;
        {
            std::lock_guard<std::mutex> lock(mReadyMutex);
            mLoop = &loop;
            mContext = &context;
            mReadyFlag = true;
        }
        mReady.notify_all();
        loop.exec();
        std::lock_guard<std::mutex> lock(mReadyMutex);
        mContext = nullptr;
        mLoop = nullptr;
    }
    ownApplication.reset();
}
