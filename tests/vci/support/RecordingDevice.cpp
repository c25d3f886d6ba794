/*
 * Implements the recording driver: open, close and control log what they receive under one mutex,
 * and control asks the respond script for a Reply before finishing the request. A Reply with
 * pendingMs below zero completes inside control. Any other Reply marks the request pending and
 * completes it from a new thread after the delay, and the destructor joins every such thread. The
 * accessors return copies taken under the mutex, so a test may read them while completions still
 * run.
 */
#include "RecordingDevice.h"

#include <algorithm>
#include <chrono>
#include <cstring>

// Copies the four bytes of value in the order they lie in memory.
QByteArray le32(uint32_t value)
{
    return QByteArray(reinterpret_cast<const char *>(&value), sizeof(value));
}

RecordingDevice::~RecordingDevice()
{
    // Waits for every pending completion, so no completer thread is still running when the device
    // is destroyed.
    for (std::thread &thread : mCompleters)
        thread.join();
}

DWORD RecordingDevice::open(const Win32::OpenRequest &request)
{
    std::lock_guard<std::mutex> guard(mMutex);
    mOpens.append(request);
    // Every open is recorded, refused or not. With refuseOpensFrom 1 the first open (size 1)
    // succeeds and the second (size 2) fails.
    if (refuseOpensFrom >= 0 && mOpens.size() > refuseOpensFrom)
        return ERROR_FILE_NOT_FOUND;
    return ERROR_SUCCESS;
}

void RecordingDevice::close(uint64_t)
{
    std::lock_guard<std::mutex> guard(mMutex);
    ++mCloses;
}

void RecordingDevice::control(const Win32::IoRequestPtr &request)
{
    Call call;
    call.code = request->code;
    call.input = QByteArray(reinterpret_cast<const char *>(request->input.data()),
                            static_cast<int>(request->input.size()));
    call.outputSize = request->outputSize;
    call.overlapped = request->overlapped;
    call.file = request->file;
    // The script runs before the mutex is taken, so it may call calls() or opens() itself; the
    // call being handled is not in mCalls yet at that point.
    const Reply reply = respond ? respond(call) : Reply();
    {
        std::lock_guard<std::mutex> guard(mMutex);
        mCalls.append(call);
    }
    const auto finish = [request, reply] {
        // Example: outputSize 8, two data bytes and bytes -1 copy two bytes and report 8. Any
        // error other than ERROR_SUCCESS reports 0 bytes, whatever bytes says.
        const DWORD size = std::min<DWORD>(request->outputSize, static_cast<DWORD>(reply.data.size()));
        if (request->output && size)
            std::memcpy(request->output, reply.data.constData(), size);
        const DWORD bytes = reply.bytes < 0 ? request->outputSize : static_cast<DWORD>(reply.bytes);
        request->complete(reply.error, reply.error == ERROR_SUCCESS ? bytes : 0);
    };
    if (reply.pendingMs < 0) {
        finish();
        return;
    }
    // Marked pending before the completer thread exists, so the completion cannot come ahead of
    // the pending state.
    request->markPending();
    std::lock_guard<std::mutex> guard(mMutex);
    mCompleters.emplace_back([finish, reply] {
        std::this_thread::sleep_for(std::chrono::milliseconds(reply.pendingMs));
        finish();
    });
}

QVector<RecordingDevice::Call> RecordingDevice::calls() const
{
    std::lock_guard<std::mutex> guard(mMutex);
    return mCalls;
}

QVector<Win32::OpenRequest> RecordingDevice::opens() const
{
    std::lock_guard<std::mutex> guard(mMutex);
    return mOpens;
}

int RecordingDevice::closes() const
{
    std::lock_guard<std::mutex> guard(mMutex);
    return mCloses;
}

void RecordingDevice::clear()
{
    std::lock_guard<std::mutex> guard(mMutex);
    mCalls.clear();
    mOpens.clear();
    mCloses = 0;
}
