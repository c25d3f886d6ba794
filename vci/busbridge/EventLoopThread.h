#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <condition_variable>
#include <mutex>
#include <thread>

class QEventLoop;

// The thread in which the library's Qt objects live and its Qt event loop
// runs, so the library works whatever the calling process does: in a Qt
// program and in one without a QCoreApplication (then it creates one here,
// making this thread Qt's main thread). Before start() the caller must not
// touch Qt, or its own thread would become Qt's main thread.
class EventLoopThread
{
public:
    EventLoopThread() = default;
    EventLoopThread(const EventLoopThread &) = delete;
    EventLoopThread &operator=(const EventLoopThread &) = delete;

    // Starts the thread once and waits until its loop runs. Not thread-safe:
    // callers serialise start and stop.
    bool start();
    // Quits the loop and joins the thread. Objects left as children of
    // context() are destroyed in the thread as it ends.
    void stop();
    bool isRunning() const { return mContext != nullptr; }
    // Parent for the library's objects in the loop thread.
    QObject *context() const { return mContext; }
    bool isCurrentThread() const { return std::this_thread::get_id() == mThread.get_id(); }

    // Runs work in the loop thread and waits for it to finish. False when
    // it cannot run: Qt delivers no events once the host's QCoreApplication
    // is gone, so waiting then would never end.
    template <typename Work> bool run(Work work)
    {
        if (isCurrentThread()) {
            work();
            return true;
        }
        if (!mContext || !QCoreApplication::instance())
            return false;
        return QMetaObject::invokeMethod(mContext, work, Qt::BlockingQueuedConnection);
    }

private:
    void body();

    std::thread mThread;
    std::mutex mReadyMutex;
    std::condition_variable mReady;
    bool mReadyFlag = false;
    QObject *mContext = nullptr;
    QEventLoop *mLoop = nullptr;
};
