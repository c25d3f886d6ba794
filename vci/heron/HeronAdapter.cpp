/*
 * Drives one USB adapter over four overlapped pipes. Commands go out on one pipe and frames on
 * another, while two reader threads take replies and received frames from the other two. A command
 * waits on the reply slot chosen by its code until the reply reader fills it, a second passes, or
 * closing is signalled. Frame reads are decoded into per-channel receive queues and error queues,
 * each bounded by dropping its oldest entry. open claims a named mutex for the index, opens every
 * pipe, then starts the readers; close stops the readers before closing the pipes.
 */
#include "HeronAdapter.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

const GUID kInterfaceClass = {0x9BCF9B9B, 0x29E6, 0x4F9B, {0xA2, 0x96, 0x73, 0x47, 0x23, 0xCA, 0xE9, 0x1B}};
constexpr DWORD kWaitMs = 1000;
constexpr DWORD kFrameReadSize = 64 * HeronWire::kRecordSize;
constexpr DWORD kReplyReadSize = 512;
constexpr uint32_t kRecordsPerWrite = 3;
constexpr uint32_t kMaxDevices = 8;
constexpr char kHardwareType[] = "heron";

HANDLE openPath(const std::string &path, DWORD flags)
{
    return CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       nullptr, OPEN_EXISTING, flags, nullptr);
}

// The device path of interface member index, empty when it does not open.
std::string memberPath(HDEVINFO set, DWORD member, bool &listed)
{
    SP_DEVICE_INTERFACE_DATA data{};
    data.cbSize = sizeof(data);
    // listed tells openPipe whether the member exists at all, separately from whether its path
    // could be opened.
    listed = SetupDiEnumDeviceInterfaces(set, nullptr, &kInterfaceClass, member, &data) != FALSE;
    if (!listed)
        return {};
    DWORD needed = 0;
    // This first call only reports the size needed; a size smaller than the detail header means
    // there is no usable path.
    SetupDiGetDeviceInterfaceDetailA(set, &data, nullptr, 0, &needed, nullptr);
    if (needed < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A))
        return {};
    std::vector<uint8_t> storage(needed);
    auto *detail = reinterpret_cast<PSP_DEVICE_INTERFACE_DETAIL_DATA_A>(storage.data());
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
    if (!SetupDiGetDeviceInterfaceDetailA(set, &data, detail, needed, nullptr, nullptr))
        return {};
    const std::string path = detail->DevicePath;
    // The path counts only if it opens now; the probe handle is closed at once.
    HANDLE probe = openPath(path, FILE_ATTRIBUTE_NORMAL);
    if (probe == INVALID_HANDLE_VALUE)
        return {};
    CloseHandle(probe);
    return path;
}

// Saturating little-endian 24-bit count.
void putCount(VciErrorInfo &error, uint64_t count)
{
    // Counts above 0xFFFFFF are clamped to it, and 300 is stored as the bytes 0x2C, 0x01, 0x00.
    const uint32_t value = count > 0xFFFFFF ? 0xFFFFFF : static_cast<uint32_t>(count);
    for (int i = 0; i < 3; ++i)
        error.detail[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint64_t takeCount(const VciErrorInfo &error)
{
    return uint64_t(error.detail[0]) | uint64_t(error.detail[1]) << 8 | uint64_t(error.detail[2]) << 16;
}

} // namespace

HeronAdapter::HeronAdapter(uint32_t index) : mIndex(index)
{
    mPipes.fill(INVALID_HANDLE_VALUE);
    // Each receive event is manual-reset and stays set while its queue holds frames.
    for (ReceiveQueue &queue : mReceive)
        queue.event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    mFrameReader.stop = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    mReplyReader.stop = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    // mClosed and mClosing start signalled, so before the first open, commands fail at once and
    // receives behave as they do on a closed adapter.
    mClosed = CreateEventA(nullptr, TRUE, TRUE, nullptr);
    mClosing = CreateEventA(nullptr, TRUE, TRUE, nullptr);
}

HeronAdapter::~HeronAdapter()
{
    stopReader(mFrameReader);
    stopReader(mReplyReader);
    closePipes();
    // Slot events exist only between open and close, so they may be null here.
    for (ReplySlot &slot : mSlots) {
        if (slot.event)
            CloseHandle(slot.event);
    }
    if (mOwnership)
        CloseHandle(mOwnership);
    for (ReceiveQueue &queue : mReceive)
        CloseHandle(queue.event);
    CloseHandle(mFrameReader.stop);
    CloseHandle(mReplyReader.stop);
    CloseHandle(mClosed);
    CloseHandle(mClosing);
}

bool HeronAdapter::open()
{
    char name[32];
    std::snprintf(name, sizeof(name), "QAVheron%u", mIndex);
    // The named mutex marks the index as taken; if it already exists, another holder has the
    // adapter and open fails.
    HANDLE ownership = CreateMutexA(nullptr, FALSE, name);
    if (!ownership)
        return false;
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(ownership);
        return false;
    }
    mOwnership = ownership;
    for (int pipe = 0; pipe < kPipes; ++pipe) {
        // If any pipe fails to open, the ownership mutex is released and the pipes already opened
        // are closed, which leaves the adapter closed.
        if (!openPipe(pipe)) {
            CloseHandle(mOwnership);
            mOwnership = nullptr;
            closePipes();
            for (ReplySlot &slot : mSlots) {
                std::lock_guard<std::mutex> guard(slot.lock);
                slot.payload.clear();
                slot.failed = false;
            }
            return false;
        }
    }
    // Exchanges run with the command lock held, so slots set up under that lock are never seen
    // half-made.
    std::unique_lock<std::mutex> commandLock(mPipeLocks[CommandsOut]);
    for (ReplySlot &slot : mSlots) {
        std::lock_guard<std::mutex> guard(slot.lock);
        slot.event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
        slot.payload.clear();
        slot.failed = false;
    }
    commandLock.unlock();
    // Frames and errors left from an earlier session are dropped before the adapter counts as
    // open.
    emptyQueues();
    ResetEvent(mClosing);
    ResetEvent(mClosed);
    // The readers start last, once pipes, slots and queues are ready for what they deliver.
    startReader(mReplyReader, &HeronAdapter::replyReaderMain);
    startReader(mFrameReader, &HeronAdapter::frameReaderMain);
    return true;
}

void HeronAdapter::close()
{
    for (uint32_t channel = 0; channel < kChannels; ++channel) {
        std::lock_guard<std::mutex> guard(mPipeLocks[CommandsOut]);
        // An adapter that answers nothing is not asked seven more times.
        if (exchange(0x24, {static_cast<uint8_t>(channel), 0x00}, channel, nullptr) == Outcome::Unanswered)
            break;
    }
    // Commands of other threads from here on would wait for replies that
    // no reader takes: they fail at once instead of holding up the close.
    SetEvent(mClosing);
    // The readers must stop before closePipes, because each read holds its pipe's lock until the
    // read ends, and only the stop event ends it.
    stopReader(mFrameReader);
    stopReader(mReplyReader);
    closePipes();
    {
        // Taking the command lock waits out any exchange in progress before its slot event is
        // closed.
        std::lock_guard<std::mutex> commandLock(mPipeLocks[CommandsOut]);
        for (ReplySlot &slot : mSlots) {
            std::lock_guard<std::mutex> guard(slot.lock);
            if (slot.event)
                CloseHandle(slot.event);
            slot.event = nullptr;
            slot.payload.clear();
            slot.payload.shrink_to_fit();
        }
    }
    emptyQueues();
    if (mOwnership)
        CloseHandle(mOwnership);
    mOwnership = nullptr;
    // This is set last and wakes any receive that was waiting across the close.
    SetEvent(mClosed);
}

bool HeronAdapter::openPipe(int pipe)
{
    // Lists the present interfaces of the adapter class and picks the member whose position equals
    // the adapter index.
    HDEVINFO set =
        SetupDiGetClassDevsA(&kInterfaceClass, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_HANDLE_VALUE)
        return false;
    std::array<std::string, kMaxDevices> paths;
    for (DWORD member = 0; member < kMaxDevices; ++member) {
        bool listed = false;
        paths[member] = memberPath(set, member, listed);
        // Members after the first missing one stay empty. An index that falls among them, or whose
        // path did not open, fails.
        if (!listed)
            break;
    }
    SetupDiDestroyDeviceInfoList(set);
    if (paths[mIndex].empty())
        return false;
    char name[8];
    // Pipe 2 gives PIPE02; the eight-byte buffer holds the six characters and the terminator.
    std::snprintf(name, sizeof(name), "PIPE%02d", pipe);
    HANDLE handle = openPath(paths[mIndex] + "\\" + name, FILE_FLAG_OVERLAPPED);
    // The handle is stored under the pipe's lock, so a read on that pipe never sees it being
    // replaced.
    std::lock_guard<std::mutex> guard(mPipeLocks[pipe]);
    mPipes[pipe] = handle;
    return handle != INVALID_HANDLE_VALUE;
}

void HeronAdapter::closePipes()
{
    for (int pipe = 0; pipe < kPipes; ++pipe) {
        std::lock_guard<std::mutex> guard(mPipeLocks[pipe]);
        if (mPipes[pipe] != INVALID_HANDLE_VALUE)
            CloseHandle(mPipes[pipe]);
        mPipes[pipe] = INVALID_HANDLE_VALUE;
    }
}

bool HeronAdapter::overlappedWrite(int pipe, const void *bytes, DWORD size)
{
    // Callers hold this pipe's lock, so the handle cannot be closed while the write runs.
    HANDLE handle = mPipes[pipe];
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    OVERLAPPED overlapped{};
    overlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (!overlapped.hEvent)
        return false;
    DWORD written = 0;
    bool done = WriteFile(handle, bytes, size, &written, &overlapped) != FALSE;
    if (!done && GetLastError() == ERROR_IO_PENDING) {
        // The wait lasts at most one second and ends early if the adapter starts closing; either
        // of those counts as a failed write.
        const HANDLE waits[2] = {overlapped.hEvent, mClosing};
        if (WaitForMultipleObjects(2, waits, FALSE, kWaitMs) == WAIT_OBJECT_0)
            done = GetOverlappedResult(handle, &overlapped, &written, FALSE) != FALSE;
    }
    if (!done) {
        CancelIo(handle);
        // The request must have ended before its record goes away.
        GetOverlappedResult(handle, &overlapped, &written, TRUE);
    }
    CloseHandle(overlapped.hEvent);
    return done;
}

bool HeronAdapter::command(uint8_t code, const std::vector<uint8_t> &payload, uint32_t errorQueue,
                           std::vector<uint8_t> *reply)
{
    std::lock_guard<std::mutex> guard(mPipeLocks[CommandsOut]);
    return exchangeLocked(code, payload, errorQueue, reply);
}

// This is for callers that already hold the command lock, such as the three queries in
// readBoardInfo.
bool HeronAdapter::exchangeLocked(uint8_t code, const std::vector<uint8_t> &payload, uint32_t errorQueue,
                                  std::vector<uint8_t> *reply)
{
    return exchange(code, payload, errorQueue, reply) == Outcome::Accepted;
}

HeronAdapter::Outcome HeronAdapter::exchange(uint8_t code, const std::vector<uint8_t> &payload,
                                             uint32_t errorQueue, std::vector<uint8_t> *reply)
{
    // Each code maps to a reply slot. Callers hold the command lock, so only one exchange uses a
    // slot at a time.
    ReplySlot &slot = mSlots[HeronWire::replySlot(code)];
    // A late reply to an earlier exchange must not answer this one.
    if (slot.event)
        ResetEvent(slot.event);
    const std::vector<uint8_t> packet = HeronWire::commandPacket(code, payload);
    // An adapter that is closing, or closed with its slot events gone, is never written to, and
    // the exchange counts as unanswered.
    const bool closing = WaitForSingleObject(mClosing, 0) == WAIT_OBJECT_0;
    bool answered = !closing && slot.event &&
                    overlappedWrite(CommandsOut, packet.data(), static_cast<DWORD>(packet.size()));
    if (answered) {
        const HANDLE waits[2] = {slot.event, mClosing};
        answered = WaitForMultipleObjects(2, waits, FALSE, kWaitMs) == WAIT_OBJECT_0;
        // The slot event is auto-reset; resetting it again clears a reply that arrived just after
        // the wait gave up.
        ResetEvent(slot.event);
    }
    bool accepted = answered;
    if (answered) {
        std::lock_guard<std::mutex> guard(slot.lock);
        accepted = !slot.failed;
        if (reply)
            *reply = slot.payload;
    }
    // An unanswered command and a refused one both queue a failure; the returned Outcome tells
    // them apart, which close needs.
    if (!accepted)
        queueError(errorQueue, kFailure);
    if (!answered)
        return Outcome::Unanswered;
    return accepted ? Outcome::Accepted : Outcome::Refused;
}

void HeronAdapter::reportFailureEverywhere()
{
    // Every error queue from 0 up to and including kDeviceQueue gets one failure entry.
    for (uint32_t queue = 0; queue <= kDeviceQueue; ++queue)
        queueError(queue, kFailure);
}

bool HeronAdapter::readBoardInfo(VciBoardInfo *info)
{
    std::lock_guard<std::mutex> guard(mPipeLocks[CommandsOut]);
    std::vector<uint8_t> reply;
    // Reads a little-endian 16-bit value from the reply's first two bytes: {0x10, 0x02} gives
    // 0x0210, and a shorter reply gives 0.
    const auto word = [&reply] {
        return static_cast<uint16_t>(reply.size() >= 2 ? reply[0] | reply[1] << 8 : 0);
    };
    // All three queries run under one hold of the command lock. The first query that fails ends
    // the read, leaving info partly filled.
    if (!exchangeLocked(0x01, {4}, kDeviceQueue, &reply))
        return false;
    info->hardwareVersion = word();
    if (!exchangeLocked(0x01, {7}, kDeviceQueue, &reply))
        return false;
    info->firmwareVersion = word();
    info->driverVersion = 0x0100;
    info->interfaceVersion = 0x0101;
    info->irqNumber = 0;
    info->channelCount = 8;
    if (!exchangeLocked(0x01, {8}, kDeviceQueue, &reply))
        return false;
    const size_t length = std::min<size_t>(reply.size(), sizeof(info->serialNumber));
    std::memcpy(info->serialNumber, reply.data(), length);
    // The serial number is terminated only when it is shorter than the field.
    if (length < sizeof(info->serialNumber))
        info->serialNumber[length] = '\0';
    std::memset(info->hardwareType, 0, sizeof(info->hardwareType));
    // The name is copied together with its terminator into the zeroed field.
    std::memcpy(info->hardwareType, kHardwareType, sizeof(kHardwareType));
    std::memset(info->reserved, 0, sizeof(info->reserved));
    return true;
}

void HeronAdapter::setCachedBoardInfo(const VciBoardInfo &info)
{
    std::lock_guard<std::mutex> guard(mBoardLock);
    mBoardInfo = info;
}

bool HeronAdapter::writeRecords(uint32_t channel, const uint8_t *bytes, size_t size)
{
    bool written = false;
    {
        std::lock_guard<std::mutex> guard(mPipeLocks[FramesOut]);
        written = overlappedWrite(FramesOut, bytes, static_cast<DWORD>(size));
    }
    // A failed write is reported on the channel's own error queue.
    if (!written)
        queueError(channel, kFailure);
    return written;
}

uint32_t HeronAdapter::transmit(uint32_t channel, const VciFrame *frames, uint32_t count)
{
    uint32_t sent = 0;
    // The first write carries the remainder so later writes are full: 7 frames go as 1, 3, 3, and
    // 6 frames as 3, 3. A count of 0 skips the loop and returns 0.
    uint32_t batch = (count - 1) % kRecordsPerWrite + 1;
    while (sent < count) {
        uint8_t bytes[kRecordsPerWrite * HeronWire::kRecordSize];
        for (uint32_t i = 0; i < batch; ++i) {
            const HeronWire::Record record = HeronWire::transmitRecord(channel, frames[sent + i]);
            std::memcpy(bytes + i * HeronWire::kRecordSize, record.data(), record.size());
        }
        // One failed write makes the whole call return 0, even if earlier batches went out.
        if (!writeRecords(channel, bytes, batch * HeronWire::kRecordSize))
            return 0;
        sent += batch;
        batch = kRecordsPerWrite;
    }
    return count;
}

uint32_t HeronAdapter::receive(uint32_t channel, VciFrame *frames, uint32_t capacity, int32_t waitMs)
{
    ReceiveQueue &queue = mReceive[channel];
    // A receive that finds the adapter closed (by its caller, for a
    // suspend, after a failed resume) still waits its time: nothing comes
    // before it opens again. One waiting while it closes returns at once.
    const bool open = WaitForSingleObject(mClosed, 0) != WAIT_OBJECT_0;
    const HANDLE waits[2] = {queue.event, mClosed};
    // A negative waitMs becomes INFINITE through the DWORD cast. Only the queue's event counts as
    // success; a timeout, or mClosed on an adapter that was open, returns 0.
    if (WaitForMultipleObjects(open ? 2 : 1, waits, FALSE, static_cast<DWORD>(waitMs)) != WAIT_OBJECT_0)
        return 0;
    uint32_t taken = 0;
    while (taken < capacity) {
        std::lock_guard<std::mutex> guard(queue.lock);
        if (queue.frames.empty())
            break;
        frames[taken++] = queue.frames.front();
        queue.frames.pop_front();
        // The event is reset when the last frame is taken, so it stays set exactly while frames
        // wait.
        if (queue.frames.empty())
            ResetEvent(queue.event);
    }
    return taken;
}

uint32_t HeronAdapter::receiveCount(uint32_t channel)
{
    std::lock_guard<std::mutex> guard(mReceive[channel].lock);
    return static_cast<uint32_t>(mReceive[channel].frames.size());
}

// Resetting the event as well keeps a waiting receive from waking to an empty queue.
void HeronAdapter::clearBuffer(uint32_t channel)
{
    ReceiveQueue &queue = mReceive[channel];
    std::lock_guard<std::mutex> guard(queue.lock);
    queue.frames.clear();
    ResetEvent(queue.event);
}

void HeronAdapter::readError(uint32_t queueIndex, VciErrorInfo *error)
{
    ErrorQueue &queue = mErrors[queueIndex];
    std::lock_guard<std::mutex> guard(queue.lock);
    // An empty queue gives errorCode 0 and leaves the other fields as the caller set them.
    if (queue.entries.empty()) {
        error->errorCode = 0;
        return;
    }
    *error = queue.entries.front();
    queue.entries.pop_front();
}

void HeronAdapter::queueError(uint32_t queue, uint32_t code)
{
    VciErrorInfo error{};
    error.errorCode = code;
    pushError(queue, error);
}

void HeronAdapter::pushError(uint32_t queueIndex, const VciErrorInfo &error)
{
    ErrorQueue &queue = mErrors[queueIndex];
    std::lock_guard<std::mutex> guard(queue.lock);
    // At kErrorLimit the oldest entry is dropped to make room.
    if (queue.entries.size() >= kErrorLimit)
        queue.entries.pop_front();
    queue.entries.push_back(error);
}

void HeronAdapter::pushFrames(uint32_t channel, const std::vector<VciFrame> &frames)
{
    ReceiveQueue &queue = mReceive[channel];
    uint64_t dropped = 0;
    {
        std::lock_guard<std::mutex> guard(queue.lock);
        const bool wasEmpty = queue.frames.empty();
        for (const VciFrame &frame : frames) {
            // A full queue drops its oldest frame for each new frame and counts each drop.
            if (queue.frames.size() >= kReceiveLimit) {
                queue.frames.pop_front();
                ++dropped;
            }
            queue.frames.push_back(frame);
        }
        // The event is set only on the change from empty, since receive keeps it set while frames
        // remain.
        if (wasEmpty)
            SetEvent(queue.event);
    }
    if (dropped == 0)
        return;
    // One overflow entry counts all frames dropped since it was queued.
    ErrorQueue &errors = mErrors[channel];
    std::lock_guard<std::mutex> guard(errors.lock);
    // An overflow entry holding 5, followed by 3 more drops with no other error queued in between,
    // becomes 8. If the last entry is anything else, a new overflow entry is queued.
    if (!errors.entries.empty() && errors.entries.back().errorCode == kQueueOverflow) {
        putCount(errors.entries.back(), takeCount(errors.entries.back()) + dropped);
        return;
    }
    VciErrorInfo overflow{};
    overflow.errorCode = kQueueOverflow;
    putCount(overflow, dropped);
    if (errors.entries.size() >= kErrorLimit)
        errors.entries.pop_front();
    errors.entries.push_back(overflow);
}

void HeronAdapter::emptyQueues()
{
    for (uint32_t channel = 0; channel < kChannels; ++channel)
        clearBuffer(channel);
    for (ErrorQueue &queue : mErrors) {
        std::lock_guard<std::mutex> guard(queue.lock);
        queue.entries.clear();
    }
}

void HeronAdapter::startReader(Reader &reader, LPTHREAD_START_ROUTINE routine)
{
    // A reader that is already running is left alone, and a failed CreateThread leaves it marked
    // as not running.
    if (reader.running)
        return;
    ResetEvent(reader.stop);
    reader.running = true;
    reader.thread = CreateThread(nullptr, 0, routine, this, 0, nullptr);
    if (!reader.thread)
        reader.running = false;
}

void HeronAdapter::stopReader(Reader &reader)
{
    // A null thread means the reader never started or has already been stopped.
    if (!reader.thread)
        return;
    SetEvent(reader.stop);
    // This waits without limit; the reader ends once its pending read has been cancelled.
    WaitForSingleObject(reader.thread, INFINITE);
    CloseHandle(reader.thread);
    reader.thread = nullptr;
    reader.running = false;
}

// These are thread entry points, and the start argument is the adapter itself.
DWORD WINAPI HeronAdapter::frameReaderMain(LPVOID adapter)
{
    static_cast<HeronAdapter *>(adapter)->frameReader();
    return 0;
}

DWORD WINAPI HeronAdapter::replyReaderMain(LPVOID adapter)
{
    static_cast<HeronAdapter *>(adapter)->replyReader();
    return 0;
}

int HeronAdapter::readPipe(int pipe, uint8_t *buffer, DWORD size, HANDLE stop, HANDLE done)
{
    // The pipe's lock is held for the whole read: until data comes, the read fails, or the stop
    // event cancels it.
    std::lock_guard<std::mutex> guard(mPipeLocks[pipe]);
    HANDLE handle = mPipes[pipe];
    OVERLAPPED overlapped{};
    // The caller's event is reused for every read; ReadFile resets it when each read starts.
    overlapped.hEvent = done;
    DWORD bytes = 0;
    // A read that completes at once returns its byte count directly, which is 0 for an empty
    // transfer.
    if (ReadFile(handle, buffer, size, &bytes, &overlapped))
        return static_cast<int>(bytes);
    if (GetLastError() != ERROR_IO_PENDING)
        return kReadFailed;
    const HANDLE waits[2] = {overlapped.hEvent, stop};
    if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) == WAIT_OBJECT_0 + 1) {
        CancelIo(handle);
        // This only waits for the request to end.
        GetOverlappedResult(handle, &overlapped, &bytes, TRUE);
        return kReadStopped;
    }
    return GetOverlappedResult(handle, &overlapped, &bytes, FALSE) ? static_cast<int>(bytes) : kReadFailed;
}

void HeronAdapter::frameReader()
{
    std::vector<uint8_t> buffer(kFrameReadSize);
    // One completion event for all of the reader's reads.
    HANDLE done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    bool lost = false;
    while (WaitForSingleObject(mFrameReader.stop, 0) != WAIT_OBJECT_0) {
        const int bytes = readPipe(FramesIn, buffer.data(), kFrameReadSize, mFrameReader.stop, done);
        if (bytes == kReadStopped)
            break;
        if (bytes == kReadFailed) {
            // The adapter is gone (an empty transfer is a read of 0 bytes,
            // not a failure): said once, then retried quietly.
            if (!lost)
                reportFailureEverywhere();
            lost = true;
            // The 1 ms pause keeps a failing pipe from spinning the thread.
            Sleep(1);
            continue;
        }
        lost = false;
        takeRecords(buffer.data(), static_cast<size_t>(bytes));
    }
    CloseHandle(done);
}

void HeronAdapter::replyReader()
{
    std::vector<uint8_t> buffer(kReplyReadSize);
    HANDLE done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    while (WaitForSingleObject(mReplyReader.stop, 0) != WAIT_OBJECT_0) {
        const int bytes = readPipe(RepliesIn, buffer.data(), kReplyReadSize, mReplyReader.stop, done);
        if (bytes == kReadStopped)
            break;
        // Only reads longer than four bytes are parsed; any other result pauses 1 ms before the
        // next read.
        if (bytes > 4)
            takeReply(buffer.data(), static_cast<size_t>(bytes));
        else
            Sleep(1);
    }
    CloseHandle(done);
}

void HeronAdapter::takeRecords(const uint8_t *bytes, size_t size)
{
    // The frames of one read go to their queues together, so that a waiting
    // receiver wakes once per read rather than once per frame.
    std::array<std::vector<VciFrame>, kChannels> frames;
    // Only whole records are decoded: if records were 32 bytes, a 100-byte read would decode three
    // and ignore the last four bytes.
    for (size_t offset = 0; offset + HeronWire::kRecordSize <= size; offset += HeronWire::kRecordSize) {
        const HeronWire::Decoded decoded = HeronWire::decodeRecord(bytes + offset);
        // Data records are gathered per channel and status records go straight to the channel's
        // error queue; records of any other kind are ignored.
        if (decoded.kind == HeronWire::Decoded::Data)
            frames[decoded.channel].push_back(decoded.frame);
        else if (decoded.kind == HeronWire::Decoded::Status)
            pushError(decoded.channel, decoded.error);
    }
    for (uint32_t channel = 0; channel < kChannels; ++channel) {
        if (!frames[channel].empty())
            pushFrames(channel, frames[channel]);
    }
}

void HeronAdapter::takeReply(const uint8_t *bytes, size_t size)
{
    HeronWire::Reply reply;
    // A reply that does not parse is dropped, and the waiting exchange then times out.
    if (!HeronWire::parseReply(bytes, size, reply))
        return;
    ReplySlot &slot = mSlots[HeronWire::replySlot(reply.code)];
    std::lock_guard<std::mutex> guard(slot.lock);
    slot.payload = std::move(reply.payload);
    slot.failed = reply.failed;
    // Payload and flag are stored under the slot lock before the event is set, and exchange reads
    // them under the same lock. A closed adapter has no slot event, so the reply is kept but wakes
    // nobody.
    if (slot.event)
        SetEvent(slot.event);
}
