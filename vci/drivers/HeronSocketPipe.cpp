/*
 * Backs a pipe with a Unix sequenced-packet socket, connected when the first handle opens and
 * closed when the last closes. A per-connection thread polls the socket and a wake pipe. Inbound
 * pipes push each received packet to the HeronPipe queue. Writes the socket cannot take at once
 * wait in mWrites until POLLOUT lets flushWrites send them in order. A hang-up or socket error
 * ends the thread and marks the pipe unplugged.
 */
#include "HeronSocketPipe.h"

#include <algorithm>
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
    // sun_path needs room for the trailing NUL, so a path that would fill it is refused.
    if (path.size() >= sizeof(address.sun_path))
        return -1;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    // SOCK_SEQPACKET keeps message boundaries, so each send and recv moves one whole packet,
    // matching one packet per read.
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
    // The first variable wins when set and non-empty. Otherwise the per-user runtime directory is
    // used, and last a /tmp directory named by uid.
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
}

HeronSocketPipe::~HeronSocketPipe()
{
    std::lock_guard<std::mutex> guard(mConnectionLock);
    disconnect();
}

std::string HeronSocketPipe::socketPath(uint32_t adapter, int pipe)
{
    // Example: adapter 2, pipe 1 gives "<directory>/heron2-PIPE01".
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
        mStopping = false;
        if (pipe2(mWake, O_CLOEXEC | O_NONBLOCK) == 0)
            mLoop = std::thread(&HeronSocketPipe::ioLoop, this, mFd, mWake[0]);
    }
    // If the base open fails for the first handle, the new connection is torn down again, so the
    // socket exists only while mFiles is above zero.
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
    // The base close runs first, so the file's pending reads are dropped before the connection
    // ends.
    if (--mFiles == 0)
        disconnect();
}

void HeronSocketPipe::write(const Win32::IoRequestPtr &request)
{
    std::unique_lock<std::mutex> connection(mConnectionLock);
    if (mFd < 0 || unplugged()) {
        connection.unlock();
        request->complete(ERROR_DEVICE_NOT_CONNECTED, 0);
        return;
    }
    std::unique_lock<std::mutex> writes(mWriteLock);
    // A direct send is tried only with an empty queue; otherwise this write would overtake queued
    // ones.
    if (mWrites.empty()) {
        const std::vector<uint8_t> &bytes = request->input;
        const ssize_t sent = ::send(mFd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        // Any result but would-block completes the write now; a short or failed send reports not
        // connected.
        if (sent >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
            writes.unlock();
            connection.unlock();
            const bool whole = sent == static_cast<ssize_t>(bytes.size());
            request->complete(whole ? ERROR_SUCCESS : ERROR_DEVICE_NOT_CONNECTED,
                              whole ? static_cast<DWORD>(bytes.size()) : 0);
            return;
        }
    }
    // The adapter does not take it now: the write stays pending behind
    // those before it.
    request->markPending();
    mWrites.push_back(request);
    writes.unlock();
    // The wake byte makes the I/O thread poll again, now asking for POLLOUT since the queue is
    // non-empty.
    wakeLoop();
}

void HeronSocketPipe::cancel(uint64_t file)
{
    HeronPipe::cancel(file);
    std::lock_guard<std::mutex> guard(mWriteLock);
    mWrites.erase(std::remove_if(mWrites.begin(), mWrites.end(),
                                 [file](const Win32::IoRequestPtr &write) { return write->file == file; }),
                  mWrites.end());
}

void HeronSocketPipe::wakeLoop()
{
    if (mWake[1] >= 0) {
        const char wake = 1;
        (void)!::write(mWake[1], &wake, 1);
    }
}

// Requires the connection lock.
void HeronSocketPipe::disconnect()
{
    // mStopping is set before the wake, so the thread returns on seeing the wake pipe readable;
    // join waits for it before the descriptors it polls are closed.
    mStopping = true;
    wakeLoop();
    if (mLoop.joinable())
        mLoop.join();
    for (int &fd : mWake) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
    if (mFd >= 0)
        ::close(mFd);
    mFd = -1;
    failWrites();
}

void HeronSocketPipe::failWrites()
{
    std::deque<Win32::IoRequestPtr> writes;
    {
        std::lock_guard<std::mutex> guard(mWriteLock);
        writes.swap(mWrites);
    }
    for (const Win32::IoRequestPtr &write : writes)
        write->complete(ERROR_DEVICE_NOT_CONNECTED, 0);
}

void HeronSocketPipe::flushWrites(int fd)
{
    std::unique_lock<std::mutex> guard(mWriteLock);
    while (!mWrites.empty()) {
        const Win32::IoRequestPtr write = mWrites.front();
        const std::vector<uint8_t> &bytes = write->input;
        const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        // Sending stops at the first would-block and keeps the rest queued for the next POLLOUT.
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        mWrites.pop_front();
        guard.unlock();
        const bool whole = sent == static_cast<ssize_t>(bytes.size());
        // A write cancelled meanwhile is no longer completed.
        write->complete(whole ? ERROR_SUCCESS : ERROR_DEVICE_NOT_CONNECTED,
                        whole ? static_cast<DWORD>(bytes.size()) : 0);
        guard.lock();
    }
}

void HeronSocketPipe::ioLoop(int fd, int wake)
{
    std::vector<uint8_t> buffer(kLargestPacket);
    for (;;) {
        bool writing = false;
        {
            std::lock_guard<std::mutex> guard(mWriteLock);
            writing = !mWrites.empty();
        }
        // POLLOUT is asked only while writes wait; otherwise poll would keep returning at once on
        // a writable socket.
        const short wanted =
            static_cast<short>((mInbound ? POLLIN | POLLRDHUP : 0) | (writing ? POLLOUT : 0));
        pollfd watched[2] = {{fd, wanted, 0}, {wake, POLLIN, 0}};
        if (::poll(watched, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (watched[1].revents) {
            char drained[64];
            // The wake pipe is non-blocking, so draining stops once it is empty.
            while (::read(wake, drained, sizeof(drained)) > 0) {
            }
            if (mStopping)
                return;
        }
        const short events = watched[0].revents;
        const bool hungUp = (events & (POLLHUP | POLLRDHUP | POLLERR)) != 0;
        if (events & POLLOUT)
            flushWrites(fd);
        if (mInbound && (events & POLLIN)) {
            const ssize_t size = ::recv(fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
            if (size > 0)
                push(Packet(buffer.begin(), buffer.begin() + size));
            // An empty packet is an empty transfer, unless the program
            // closed the socket: then nothing more comes.
            else if ((size == 0 && hungUp) || (size < 0 && errno != EAGAIN && errno != EINTR))
                break;
        } else if (hungUp) {
            // For an outbound pipe, or when no data is readable, a hang-up or error ends the loop.
            break;
        }
    }
    // The adapter program went away: the adapter is unplugged.
    unplug();
    // Queued writes fail too, so no request is left pending on the closed connection.
    failWrites();
}
