#pragma once

#include "HeronPipe.h"

#include <atomic>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

// A pipe of the USB adapter carried by a Unix-domain packet socket that the
// adapter program listens on: connected while a handle is open, one socket
// packet per USB transfer. A write the socket cannot take at once stays
// pending, as a USB write does while the adapter does not read, until the
// socket takes it or the caller cancels it. An empty packet is an empty
// transfer and carries nothing; only when the program closes the socket does
// the adapter count as unplugged, until the pipe is opened again.
class HeronSocketPipe : public HeronPipe
{
public:
    HeronSocketPipe(std::string socketPath, bool inbound);
    ~HeronSocketPipe() override;

    DWORD open(const Win32::OpenRequest &request) override;
    void close(uint64_t file) override;
    void write(const Win32::IoRequestPtr &request) override;
    void cancel(uint64_t file) override;

    // Where the adapter program of index n serves pipe p.
    static std::string socketPath(uint32_t adapter, int pipe);

private:
    void ioLoop(int fd, int wake);
    // Sends queued writes while the socket takes them.
    void flushWrites(int fd);
    void failWrites();
    void wakeLoop();
    void disconnect();

    const std::string mPath;
    const bool mInbound;
    std::mutex mConnectionLock;
    int mFd = -1;
    int mWake[2] = {-1, -1};
    int mFiles = 0;
    std::atomic<bool> mStopping{false};
    std::thread mLoop;
    std::mutex mWriteLock;
    std::deque<Win32::IoRequestPtr> mWrites;
};
