#pragma once

#include <DeviceRegistry.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

// Carries out the receive waits of one card channel in a thread of the
// driver, one request after the other, completing each when frames come or
// its wait time has passed. Started on first use; lives as long as the
// driver, which lives as long as the process.
class ReceiveWorker
{
public:
    ReceiveWorker(uint32_t card, uint32_t channel) : mCard(card), mChannel(channel) {}
    ReceiveWorker(const ReceiveWorker &) = delete;
    ReceiveWorker &operator=(const ReceiveWorker &) = delete;
    ~ReceiveWorker();

    // The request must already be marked pending.
    void post(const Win32::IoRequestPtr &request, uint32_t waitMs);

private:
    struct Job
    {
        Win32::IoRequestPtr request;
        uint32_t waitMs;
    };
    void run();

    const uint32_t mCard;
    const uint32_t mChannel;
    std::mutex mMutex;
    std::condition_variable mPosted;
    std::deque<Job> mJobs;
    std::thread mThread;
    bool mStopping = false;
};
