#include "HeronSocketPipe.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr size_t kLargestPacket = 4096;

int connectTo(const std::string &path)
{
    sockaddr_un address{};
    if (path.size() >= sizeof(address.sun_path))
        return -1;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::string socketDirectory()
{
    if (const char *chosen = std::getenv("ORVALIX_HERON_SOCKETS"); chosen && *chosen)
        return chosen;
    if (const char *runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime)
        return std::string(runtime) + "/orvalix-heron";
    return "/tmp/orvalix-heron-" + std::to_string(getuid());
}

} // namespace

HeronSocketPipe::HeronSocketPipe(std::string socketPath, bool inbound)
    : mPath(std::move(socketPath)), mInbound(inbound)
{
    setWriter([this](const Packet &packet) {
        std::lock_guard<std::mutex> guard(mConnectionLock);
        if (mFd < 0)
            return DWORD(ERROR_DEVICE_NOT_CONNECTED);
        const ssize_t sent = ::send(mFd, packet.data(), packet.size(), MSG_NOSIGNAL);
        return sent == static_cast<ssize_t>(packet.size()) ? DWORD(ERROR_SUCCESS)
                                                           : DWORD(ERROR_DEVICE_NOT_CONNECTED);
    });
}

HeronSocketPipe::~HeronSocketPipe()
{
    std::lock_guard<std::mutex> guard(mConnectionLock);
    disconnect();
}

std::string HeronSocketPipe::socketPath(uint32_t adapter, int pipe)
{
    return socketDirectory() + "/heron" + std::to_string(adapter) + "-PIPE0" + std::to_string(pipe);
}

DWORD HeronSocketPipe::open(const Win32::OpenRequest &request)
{
    std::lock_guard<std::mutex> guard(mConnectionLock);
    if (mFiles == 0) {
        const int fd = connectTo(mPath);
        if (fd < 0)
            return ERROR_DEVICE_NOT_CONNECTED;
        mFd = fd;
        replug();
        if (mInbound && pipe2(mWake, O_CLOEXEC) == 0)
            mReceiver = std::thread(&HeronSocketPipe::receiveLoop, this, mFd, mWake[0]);
    }
    const DWORD error = HeronPipe::open(request);
    if (error == ERROR_SUCCESS)
        ++mFiles;
    else if (mFiles == 0)
        disconnect();
    return error;
}

void HeronSocketPipe::close(uint64_t file)
{
    HeronPipe::close(file);
    std::lock_guard<std::mutex> guard(mConnectionLock);
    if (--mFiles == 0)
        disconnect();
}

// Requires the connection lock.
void HeronSocketPipe::disconnect()
{
    if (mWake[1] >= 0) {
        const char stop = 1;
        (void)!::write(mWake[1], &stop, 1);
    }
    if (mReceiver.joinable())
        mReceiver.join();
    for (int &fd : mWake) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
    if (mFd >= 0)
        ::close(mFd);
    mFd = -1;
}

void HeronSocketPipe::receiveLoop(int fd, int wake)
{
    std::vector<uint8_t> buffer(kLargestPacket);
    for (;;) {
        pollfd watched[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
        if (::poll(watched, 2, -1) < 0 && errno != EINTR)
            break;
        if (watched[1].revents)
            return;
        if (!watched[0].revents)
            continue;
        const ssize_t size = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (size <= 0)
            break;
        push(Packet(buffer.begin(), buffer.begin() + size));
    }
    // The adapter program went away: the adapter is unplugged.
    unplug();
}
