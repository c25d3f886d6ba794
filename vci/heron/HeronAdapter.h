#pragma once

#include "HeronWire.h"

#include <vci.h>
#include <win32api.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

// One USB adapter: its four pipes with their locks, the ownership mutex, the
// receive and error queues, the reply slots and the two reader threads.
// Built when the library loads; open() and close() bring it on and off.
class HeronAdapter
{
public:
    static constexpr uint32_t kChannels = HeronWire::kChannels;
    // The error queue of the adapter itself, beside those of the channels.
    static constexpr uint32_t kDeviceQueue = kChannels;
    static constexpr uint32_t kFailure = 0x4000;
    // Frames dropped because the caller stopped reading; detail bytes carry
    // how many (little-endian, saturating at 0xFFFFFF).
    static constexpr uint32_t kQueueOverflow = 0x2000;
    // Far above what a reading caller ever holds back.
    static constexpr size_t kReceiveLimit = 1u << 16;
    static constexpr size_t kErrorLimit = 1u << 12;

    explicit HeronAdapter(uint32_t index);
    ~HeronAdapter();
    HeronAdapter(const HeronAdapter &) = delete;
    HeronAdapter &operator=(const HeronAdapter &) = delete;

    // False when another opener holds the adapter or a pipe does not open.
    bool open();
    void close();

    // One command exchange under the command lock; failures queue 0x4000
    // on errorQueue.
    bool command(uint8_t code, const std::vector<uint8_t> &payload, uint32_t errorQueue,
                 std::vector<uint8_t> *reply = nullptr);
    bool readBoardInfo(VciBoardInfo *info);
    // Error 0x4000 on the device queue and on every channel's, for a
    // caller that reads only its own channel.
    void reportFailureEverywhere();
    // Writes the records to the frame pipe in one write; false (and 0x4000
    // on the channel) when it fails.
    bool writeRecords(uint32_t channel, const uint8_t *bytes, size_t size);
    uint32_t transmit(uint32_t channel, const VciFrame *frames, uint32_t count);
    uint32_t receive(uint32_t channel, VciFrame *frames, uint32_t capacity, int32_t waitMs);
    uint32_t receiveCount(uint32_t channel);
    void clearBuffer(uint32_t channel);
    void readError(uint32_t queue, VciErrorInfo *error);
    void queueError(uint32_t queue, uint32_t code);
    void setCachedBoardInfo(const VciBoardInfo &info);

private:
    enum Pipe
    {
        FramesIn,
        FramesOut,
        RepliesIn,
        CommandsOut,
        kPipes
    };

    struct ReceiveQueue
    {
        std::mutex lock;
        std::deque<VciFrame> frames;
        HANDLE event = nullptr; // manual reset, signalled while not empty
    };
    struct ErrorQueue
    {
        std::mutex lock;
        std::deque<VciErrorInfo> entries;
    };
    struct ReplySlot
    {
        std::mutex lock;
        HANDLE event = nullptr; // automatic reset
        bool failed = false;
        std::vector<uint8_t> payload;
    };
    enum class Outcome
    {
        Accepted,
        Refused,
        Unanswered
    };

    struct Reader
    {
        HANDLE thread = nullptr;
        HANDLE stop = nullptr; // manual reset
        std::atomic<bool> running{false};
    };

    bool openPipe(int pipe);
    void closePipes();
    bool exchangeLocked(uint8_t code, const std::vector<uint8_t> &payload, uint32_t errorQueue,
                        std::vector<uint8_t> *reply);
    Outcome exchange(uint8_t code, const std::vector<uint8_t> &payload, uint32_t errorQueue,
                     std::vector<uint8_t> *reply);
    bool overlappedWrite(int pipe, const void *bytes, DWORD size);
    void startReader(Reader &reader, LPTHREAD_START_ROUTINE routine);
    void stopReader(Reader &reader);
    static DWORD WINAPI frameReaderMain(LPVOID adapter);
    static DWORD WINAPI replyReaderMain(LPVOID adapter);
    static constexpr int kReadStopped = -1;
    static constexpr int kReadFailed = -2;
    // One overlapped read of the pipe, completion signalled on done: the
    // bytes read, kReadStopped when the stop event won, kReadFailed.
    int readPipe(int pipe, uint8_t *buffer, DWORD size, HANDLE stop, HANDLE done);
    void frameReader();
    void replyReader();
    void takeRecords(const uint8_t *bytes, size_t size);
    void takeReply(const uint8_t *bytes, size_t size);
    void pushFrames(uint32_t channel, const std::vector<VciFrame> &frames);
    void pushError(uint32_t queue, const VciErrorInfo &error);
    void emptyQueues();

    const uint32_t mIndex;
    HANDLE mOwnership = nullptr;
    std::array<HANDLE, kPipes> mPipes;
    std::array<std::mutex, kPipes> mPipeLocks;
    std::array<ReceiveQueue, kChannels> mReceive;
    std::array<ErrorQueue, kChannels + 1> mErrors;
    std::array<ReplySlot, HeronWire::kReplyCodes.size()> mSlots;
    Reader mFrameReader;
    Reader mReplyReader;
    // Signalled while closed, so that a receive waiting when the adapter
    // closes returns.
    HANDLE mClosed = nullptr;
    // Signalled from the moment close stops the readers until the next
    // open: no reply can come any more, so no exchange waits for one.
    HANDLE mClosing = nullptr;
    std::mutex mBoardLock;
    VciBoardInfo mBoardInfo{};
};
