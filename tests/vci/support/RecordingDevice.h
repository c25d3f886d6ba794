#pragma once

#include <DeviceRegistry.h>

#include <QByteArray>
#include <QVector>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// A driver stand-in that records every open and request it receives and
// answers as its script says: at once or pending and later from a thread of
// its own, with any error, byte count and reply bytes.
class RecordingDevice : public Win32::Device
{
public:
    struct Call
    {
        DWORD code = 0;
        QByteArray input;
        DWORD outputSize = 0;
        bool overlapped = false;
        uint64_t file = 0;
    };
    struct Reply
    {
        DWORD error = ERROR_SUCCESS;
        // Bytes reported; -1: the whole output buffer.
        int bytes = -1;
        // Written to the start of the output buffer.
        QByteArray data;
        // Complete after this many ms from another thread; -1: at once.
        int pendingMs = -1;
    };

    ~RecordingDevice() override;

    DWORD open(const Win32::OpenRequest &request) override;
    void close(uint64_t file) override;
    void control(const Win32::IoRequestPtr &request) override;

    QVector<Call> calls() const;
    QVector<Win32::OpenRequest> opens() const;
    int closes() const;
    void clear();

    std::function<Reply(const Call &)> respond;
    // The error CreateFileA reports from the nth open on (0 based); -1 never.
    int refuseOpensFrom = -1;

private:
    mutable std::mutex mMutex;
    QVector<Call> mCalls;
    QVector<Win32::OpenRequest> mOpens;
    int mCloses = 0;
    std::vector<std::thread> mCompleters;
};

// A little-endian u32 as bytes.
QByteArray le32(uint32_t value);
