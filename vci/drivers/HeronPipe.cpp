/*
 * Implements one driver pipe as a Win32::Device, shared between the adapter side and open file
 * handles under one mutex. Packets from push go to the oldest pending read, or queue when none
 * waits. read takes the front queued packet or parks in mReads. Writes go to a writer copied out
 * under the lock. unplug and close empty the queues.
 */
#include "HeronPipe.h"

#include <algorithm>

void HeronPipe::setWriter(Writer writer)
{
    std::lock_guard<std::mutex> guard(mMutex);
    mWriter = std::move(writer);
}

void HeronPipe::push(const Packet &packet)
{
    std::unique_lock<std::mutex> guard(mMutex);
    // Packets that arrive with no handle open, or after unplug, are discarded rather than queued.
    if (mUnplugged || mOpenFiles == 0)
        return;
    // Reads are served oldest first; each popped read that refuses the packet is dropped for good.
    while (!mReads.empty()) {
        Win32::IoRequestPtr read = std::move(mReads.front());
        mReads.pop_front();
        // A cancelled read takes nothing; the packet waits for the next.
        if (read->deliver(ERROR_SUCCESS, packet.data(), static_cast<DWORD>(packet.size())))
            return;
    }
    mPackets.push_back(packet);
}

void HeronPipe::unplug()
{
    std::deque<Win32::IoRequestPtr> reads;
    {
        std::lock_guard<std::mutex> guard(mMutex);
        mUnplugged = true;
        mPackets.clear();
        // Pending reads are moved out under the lock and completed after it is released.
        reads.swap(mReads);
    }
    for (const Win32::IoRequestPtr &read : reads)
        read->complete(ERROR_DEVICE_NOT_CONNECTED, 0);
}

void HeronPipe::replug()
{
    std::lock_guard<std::mutex> guard(mMutex);
    mUnplugged = false;
}

bool HeronPipe::unplugged() const
{
    std::lock_guard<std::mutex> guard(mMutex);
    return mUnplugged;
}

void HeronPipe::clear()
{
    std::lock_guard<std::mutex> guard(mMutex);
    mPackets.clear();
}

DWORD HeronPipe::open(const Win32::OpenRequest &)
{
    std::lock_guard<std::mutex> guard(mMutex);
    if (mUnplugged)
        return ERROR_DEVICE_NOT_CONNECTED;
    ++mOpenFiles;
    return ERROR_SUCCESS;
}

void HeronPipe::close(uint64_t file)
{
    dropReads(file);
    std::lock_guard<std::mutex> guard(mMutex);
    // When the last handle closes, anything still queued is dropped, so a later open starts empty.
    if (--mOpenFiles == 0)
        mPackets.clear();
}

void HeronPipe::control(const Win32::IoRequestPtr &request)
{
    request->complete(ERROR_INVALID_PARAMETER, 0);
}

void HeronPipe::read(const Win32::IoRequestPtr &request)
{
    std::unique_lock<std::mutex> guard(mMutex);
    if (mUnplugged) {
        guard.unlock();
        request->complete(ERROR_DEVICE_NOT_CONNECTED, 0);
        return;
    }
    if (mPackets.empty()) {
        // With nothing queued, the read stays pending until push, unplug or cancel takes it.
        request->markPending();
        mReads.push_back(request);
        return;
    }
    const Packet packet = std::move(mPackets.front());
    mPackets.pop_front();
    guard.unlock();
    request->deliver(ERROR_SUCCESS, packet.data(), static_cast<DWORD>(packet.size()));
}

void HeronPipe::write(const Win32::IoRequestPtr &request)
{
    Writer writer;
    bool unplugged = false;
    {
        std::lock_guard<std::mutex> guard(mMutex);
        // The writer is copied under the lock and called outside it, so a slow writer does not
        // block push or read.
        writer = mWriter;
        unplugged = mUnplugged;
    }
    if (unplugged || !writer) {
        request->complete(ERROR_DEVICE_NOT_CONNECTED, 0);
        return;
    }
    const DWORD error = writer(request->input);
    request->complete(error, error == ERROR_SUCCESS ? static_cast<DWORD>(request->input.size()) : 0);
}

void HeronPipe::cancel(uint64_t file)
{
    dropReads(file);
}

void HeronPipe::dropReads(uint64_t file)
{
    std::lock_guard<std::mutex> guard(mMutex);
    mReads.erase(std::remove_if(mReads.begin(), mReads.end(),
                                [file](const Win32::IoRequestPtr &read) { return read->file == file; }),
                 mReads.end());
}
