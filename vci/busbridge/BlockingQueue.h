#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

// A bounded queue shared between the library's event-loop thread, which
// fills it, and any caller thread, which takes from it, optionally waiting.
// Closing wakes every waiter; a closed queue hands out nothing.
template <typename T> class BlockingQueue
{
public:
    explicit BlockingQueue(size_t capacity) : mCapacity(capacity) {}

    // Appends what fits; returns how many items were dropped for lack of room.
    size_t push(const T *items, size_t count)
    {
        size_t dropped = 0;
        bool wasEmpty = false;
        {
            std::lock_guard<std::mutex> lock(mMutex);
            wasEmpty = mItems.empty();
            const size_t room = mCapacity > mItems.size() ? mCapacity - mItems.size() : 0;
            const size_t taken = count < room ? count : room;
            mItems.insert(mItems.end(), items, items + taken);
            dropped = count - taken;
        }
        // Waiters only wait on an empty queue.
        if (wasEmpty && count > dropped) {
            mNotEmpty.notify_all();
            std::function<void()> hook;
            {
                std::lock_guard<std::mutex> lock(mMutex);
                hook = mArrivalHook;
            }
            if (hook)
                hook();
        }
        return dropped;
    }

    // Moves up to max items into out. waitMs 0: never blocks; above 0: waits
    // up to that many ms for the first item; below 0: waits until an item
    // arrives or the queue is closed.
    size_t pop(T *out, size_t max, int32_t waitMs)
    {
        std::unique_lock<std::mutex> lock(mMutex);
        const auto ready = [this] { return mClosed || !mItems.empty(); };
        if (waitMs < 0)
            mNotEmpty.wait(lock, ready);
        else if (waitMs > 0)
            mNotEmpty.wait_for(lock, std::chrono::milliseconds(waitMs), ready);
        if (mClosed)
            return 0;
        size_t n = 0;
        for (; n < max && !mItems.empty(); ++n) {
            out[n] = mItems.front();
            mItems.pop_front();
        }
        return n;
    }

    size_t size() const
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mItems.size();
    }

    // Called, in the pushing thread, whenever items arrive in an empty queue.
    void setArrivalHook(std::function<void()> hook)
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mArrivalHook = std::move(hook);
    }

    void clear()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mItems.clear();
    }

    void close()
    {
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mClosed = true;
            mItems.clear();
        }
        mNotEmpty.notify_all();
    }

private:
    const size_t mCapacity;
    mutable std::mutex mMutex;
    std::condition_variable mNotEmpty;
    std::deque<T> mItems;
    bool mClosed = false;
    std::function<void()> mArrivalHook;
};
