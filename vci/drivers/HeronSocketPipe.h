#pragma once

#include "HeronPipe.h"

#include <mutex>
#include <string>
#include <thread>

// A pipe of the USB adapter carried by a Unix-domain packet socket that the
// adapter program listens on: connected while a handle is open, one socket
// packet per USB transfer. When the program closes the socket the adapter
// counts as unplugged until the pipe is opened again.
class HeronSocketPipe : public HeronPipe
{
public:
    HeronSocketPipe(std::string socketPath, bool inbound);
    ~HeronSocketPipe() override;

    DWORD open(const Win32::OpenRequest &request) override;
    void close(uint64_t file) override;

    // Where the adapter program of index n serves pipe p.
    static std::string socketPath(uint32_t adapter, int pipe);

private:
    void receiveLoop(int fd, int wake);
    void disconnect();

    const std::string mPath;
    const bool mInbound;
    std::mutex mConnectionLock;
    int mFd = -1;
    int mWake[2] = {-1, -1};
    int mFiles = 0;
    std::thread mReceiver;
};
