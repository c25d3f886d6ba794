/*
 * Runs the waiting receives of one card channel on a thread started lazily. post queues a job and
 * starts the thread on first use. run takes jobs in order and blocks in the bridge's receive for
 * each job's wait time. The destructor raises mStopping and joins the thread.
 */
#include "ReceiveWorker.h"

#include "BusBridge.h"

#include <vci.h>

ReceiveWorker::~ReceiveWorker()
{
    {
        std::lock_guard<std::mutex> guard(mMutex);
        mStopping = true;
    }
    mPosted.notify_all();
    if (mThread.joinable())
        mThread.join();
}

void ReceiveWorker::post(const Win32::IoRequestPtr &request, uint32_t waitMs)
{
    {
        std::lock_guard<std::mutex> guard(mMutex);
        mJobs.push_back({request, waitMs});
        if (!mThread.joinable())
            mThread = std::thread(&ReceiveWorker::run, this);
    }
    mPosted.notify_one();
}

void ReceiveWorker::run()
{
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> guard(mMutex);
            mPosted.wait(guard, [this] { return mStopping || !mJobs.empty(); });
            // run returns only once the queue is empty, so jobs posted before the stop are still
            // completed.
            if (mJobs.empty())
                return;
            job = std::move(mJobs.front());
            mJobs.pop_front();
        }
        Win32::IoRequest &request = *job.request;
        const uint32_t capacity = request.outputSize / sizeof(VciFrame);
        const uint32_t taken =
            BusBridge::instance().receive(mCard, mChannel, static_cast<VciFrame *>(request.output), capacity,
                                          static_cast<int32_t>(job.waitMs));
        // The request completes as a success even when the wait ran out with nothing taken,
        // reporting 0 bytes.
        request.complete(ERROR_SUCCESS, taken * sizeof(VciFrame));
    }
}
