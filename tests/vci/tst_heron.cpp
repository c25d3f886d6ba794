/*
 * Drives the heron library through the VciLibrary function table against RecordingHeron, an
 * in-process adapter that records every command and frame write and can inject records, replies,
 * write failures or an unplug. init gives each test a fresh adapter, and cleanup closes device 0
 * so the next test can open it again. The helpers wrap the common calls: open() clears what
 * opening recorded, and receive trims its buffer to the count returned. receiveToMarker reads
 * until a 0x55 frame sent after the records under test arrives, which works because records are
 * handled in order. DeviceRegistry supplies open-handle counts and power broadcasts for the
 * lifetime tests.
 */
#include "LogCapture.h"
#include "RecordingHeron.h"
#include "can/CanDevice.h"
#include "can/VciLibrary.h"
#include "logging/Log.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <cstring>
#include <memory>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

using Win32::DeviceRegistry;

namespace {

// The adapter type passed in every call of this file.
constexpr uint32_t Type = 4;
// The channel value that reads the device-level error queue rather than a channel's, as boardInfo
// uses it.
constexpr uint32_t DeviceQueue = 0xFFFFFFFFu;
// The error code each failed exchange queues in these tests.
constexpr uint32_t Failure = 0x4000;

// Payload byte i is the low byte of id + i, so frames differ; for example id 0x18F10001 gives 01
// 02 03 04 05 06 07 08.
VciFrame frame(uint32_t id, uint8_t length = 8, bool extended = true)
{
    VciFrame f{};
    f.identifier = id;
    f.extended = extended ? 1 : 0;
    f.length = length;
    for (int i = 0; i < 8; ++i)
        f.payload[i] = static_cast<uint8_t>(id + i);
    return f;
}

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// The calling thread's id, as /proc names it.
pid_t threadId()
{
    // The kernel thread id, which names the thread's directory under /proc/self/task.
    return pid_t(syscall(SYS_gettid));
}

// True once the thread sleeps in the kernel, as one waiting for an event
// does: on a loaded machine a thread may start its call long after it was
// created.
bool sleeps(pid_t thread)
{
    QFile stat(QStringLiteral("/proc/self/task/%1/stat").arg(thread));
    // 0 means the waiting thread has not stored its id yet.
    if (thread == 0 || !stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    // The command name in parentheses may itself hold spaces or ')', so the last ')' is used; the
    // state letter follows it after one space.
    const int name = line.lastIndexOf(')');
    return name > 0 && line.mid(name + 2, 1) == "S";
}

} // namespace

// heron through its VCI_ functions against an adapter stand-in in the
// process, where the bytes on every pipe can be checked.
class TestHeron : public QObject
{
    Q_OBJECT

private:
    VciFunctions vci;
    std::unique_ptr<VciLibrary> mLibrary;
    std::unique_ptr<RecordingHeron> mAdapter;
    QTemporaryDir mObjects;

    void open()
    {
        QCOMPARE(vci.openDevice(Type, 0, 0), 1u);
        // Drops the commands sent during open, so the tests compare only what their own calls
        // send.
        mAdapter->clear();
    }

    uint32_t nextError(uint32_t channel, VciErrorInfo *info = nullptr)
    {
        VciErrorInfo error{};
        // Preset so a call that leaves the struct alone is visible; 0xFFFF marks a failed call,
        // apart from 0, which is an empty queue.
        error.errorCode = 0xDEAD;
        if (vci.readErrInfo(Type, 0, channel, &error) != 1)
            return 0xFFFF;
        if (info)
            *info = error;
        return error.errorCode;
    }

    // Frames taken from channel 0 within the wait.
    QVector<VciFrame> receive(uint32_t capacity, int32_t waitMs, uint32_t channel = 0)
    {
        // At least one element, so data() is valid even for capacity 0; the vector is then cut to
        // the count returned.
        QVector<VciFrame> frames(int(capacity ? capacity : 1));
        const uint32_t count = vci.receive(Type, 0, channel, frames.data(), capacity, waitMs);
        frames.resize(int(count));
        return frames;
    }

    // Frames of the channel up to the marker 0x55 sent behind the records
    // under test, which shows that they have all been handled.
    QVector<VciFrame> receiveToMarker(uint32_t channel)
    {
        QVector<VciFrame> frames;
        QElapsedTimer timer;
        timer.start();
        // Stops at the marker or after 2 s, so a lost marker fails the comparison instead of
        // hanging.
        while (timer.elapsed() < 2000 && (frames.isEmpty() || frames.last().identifier != 0x55))
            frames += receive(4, 100, channel);
        return frames;
    }

    void startChannel(uint32_t channel)
    {
        VciInitConfig config{};
        config.acceptanceMask = 0xFFFFFFFF;
        config.timing0 = 0x01;
        config.timing1 = 0x1C;
        QCOMPARE(vci.initCan(Type, 0, channel, &config), 1u);
        QCOMPARE(vci.startCan(Type, 0, channel), 1u);
    }

private slots:
    void initTestCase()
    {
        const QString binDir = qEnvironmentVariable("ORVALIX_BIN_DIR");
        if (binDir.isEmpty())
            QSKIP("ORVALIX_BIN_DIR is not set");
        // Named objects of this run only, whoever else runs heron here.
        qputenv("ORVALIX_WIN32_OBJECTS", mObjects.path().toUtf8());
        DeviceRegistry::setDriverLoading(false);
        mLibrary = std::make_unique<VciLibrary>(QDir(binDir).filePath("heron"));
        QVERIFY(mLibrary->load());
        vci = mLibrary->functions();
        // Checks one late entry of the table as evidence that the functions were resolved.
        QVERIFY(vci.getReference);
    }

    void init() { mAdapter = std::make_unique<RecordingHeron>(); }

    void cleanup()
    {
        // The result is ignored because many tests have already closed the device.
        vci.closeDevice(Type, 0);
        mAdapter.reset();
    }

    void openTwiceIsRefusedAndCloseResetsEveryChannel()
    {
        // A baseline, so the test can show that close releases every handle that open took.
        const size_t handles = DeviceRegistry::openHandles();
        QCOMPARE(vci.openDevice(Type, 0, 0), 1u);
        // A second open of the same index is refused, as is index 8.
        QCOMPARE(vci.openDevice(Type, 0, 0), 0u);
        QCOMPARE(vci.openDevice(Type, 8, 0), 0u);
        // Adapter 1 is not present.
        QCOMPARE(vci.openDevice(Type, 1, 0), 0u);
        mAdapter->clear();
        QCOMPARE(vci.closeDevice(Type, 0), 1u);
        QVector<QByteArray> resets;
        for (char channel = 0; channel < 8; ++channel)
            resets << RecordingHeron::command(0x24, QByteArray(1, channel) + char(0));
        QCOMPARE(mAdapter->commands(), resets);
        QCOMPARE(DeviceRegistry::openHandles(), handles);
        // Closed: channel calls fail without a word to the adapter.
        VciFrame f = frame(1);
        QCOMPARE(vci.transmit(Type, 0, 0, &f, 1), 0u);
        QCOMPARE(vci.startCan(Type, 0, 0), 0u);
        // Exactly the 8 resets are recorded, which shows that transmit and start after close sent
        // nothing.
        QVERIFY(mAdapter->frameWrites().size() + mAdapter->commands().size() == 8);
        // And the adapter opens again.
        QCOMPARE(vci.openDevice(Type, 0, 0), 1u);
    }

    void secondProcessIsRefused()
    {
        // The helper opens libheron.so in its own process and prints "open" with the result, 0
        // while this process holds the adapter.
        const QString opener = QStringLiteral(HERON_OPENER);
        const auto tryOpen = [&opener] {
            QProcess process;
            process.start(opener, {qEnvironmentVariable("ORVALIX_BIN_DIR") + "/libheron.so"});
            process.waitForFinished(10000);
            return process.readAllStandardOutput().trimmed();
        };
        open();
        QCOMPARE(tryOpen(), QByteArray("open 0"));
        QCOMPARE(vci.closeDevice(Type, 0), 1u);
        QCOMPARE(tryOpen(), QByteArray("open 1"));
    }

    void transmitWritesOfAtMostThreeRecords_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QVector<int>>("writes");
        QTest::newRow("1") << 1 << QVector<int>{1};
        QTest::newRow("3") << 3 << QVector<int>{3};
        // The first write takes count % 3 records and every later one takes 3: 4 gives 1,3; 8
        // gives 2,3,3; 3 gives a single write of 3 with no empty one.
        QTest::newRow("4") << 4 << QVector<int>{1, 3};
        QTest::newRow("7") << 7 << QVector<int>{1, 3, 3};
        QTest::newRow("8") << 8 << QVector<int>{2, 3, 3};
    }

    void transmitWritesOfAtMostThreeRecords()
    {
        QFETCH(int, count);
        QFETCH(QVector<int>, writes);
        open();
        QVector<VciFrame> frames;
        for (int i = 0; i < count; ++i)
            frames << frame(0x18F10000u + uint32_t(i));
        QCOMPARE(vci.transmit(Type, 0, 5, frames.data(), uint32_t(count)), uint32_t(count));
        QVector<int> sizes;
        QByteArray all;
        for (const QByteArray &write : mAdapter->frameWrites()) {
            // Each record is 20 bytes, so a write's size divided by 20 is its record count.
            sizes << write.size() / 20;
            QCOMPARE(write.size() % 20, 0);
            all += write;
        }
        QCOMPARE(sizes, writes);
        for (int i = 0; i < count; ++i) {
            // The concatenated writes must match the records in frame order on channel 5.
            QCOMPARE(
                all.mid(20 * i, 20),
                RecordingHeron::dataRecord(5, 0x18F10000u + uint32_t(i), 0x88,
                                           QByteArray(reinterpret_cast<const char *>(frames[i].payload), 8)));
        }
    }

    void transmitRecordLayout()
    {
        open();
        VciFrame f = frame(0x7FF, 3, false);
        f.remote = 1;
        f.sendMode = 0x07; // only the two low bits travel
        f.payload[7] = 0xAB;
        QCOMPARE(vci.transmit(Type, 0, 7, &f, 1), 1u);
        // Byte 19 of a record is the XOR of its first 19 bytes, as referenceTypes recomputes.
        QCOMPARE(mAdapter->frameWrites().value(0).toHex(),
                 hex("0f0000000007 73 ff070000 ff000102030405ab d6").toHex());
        // Nothing for a channel above 7 or no frames.
        QCOMPARE(vci.transmit(Type, 0, 8, &f, 1), 0u);
        QCOMPARE(vci.transmit(Type, 0, 0, &f, 0), 0u);
        QCOMPARE(mAdapter->frameWrites().size(), 1);
    }

    void transmitFailureQueuesErrorAndReturnsZero()
    {
        open();
        // Every write of a frame record now fails.
        mAdapter->pipes[RecordingHeron::FramesOut]->setWriter(
            [](const HeronPipe::Packet &) { return DWORD(ERROR_GEN_FAILURE); });
        VciFrame frames[4] = {frame(1), frame(2), frame(3), frame(4)};
        // All four frames are reported unsent, yet only one error is queued, as the two nextError
        // calls show.
        QCOMPARE(vci.transmit(Type, 0, 2, frames, 4), 0u);
        QCOMPARE(nextError(2), Failure);
        QCOMPARE(nextError(2), 0u);
    }

    void receivedRecords_data()
    {
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<bool>("isFrame");
        QTest::addColumn<uint32_t>("identifier");
        QTest::addColumn<QByteArray>("flags"); // sendMode remote extended length
        const QByteArray data = hex("0102030405060708");
        QTest::newRow("extended masked to 29 bits")
            << RecordingHeron::dataRecord(3, 0xFFFFFFFF, 0x88, data, 0x01020304) << true << 0x1FFFFFFFu
            << hex("00000108");
        QTest::newRow("standard masked to 11 bits")
            << RecordingHeron::dataRecord(3, 0xFFFFF912, 0x02, data) << true << 0x112u << hex("00000002");
        QTest::newRow("remote with send mode 3")
            << RecordingHeron::dataRecord(3, 0x123, 0x70, data) << true << 0x123u << hex("03010000");
        QTest::newRow("length above 8 held to 8")
            << RecordingHeron::dataRecord(3, 0x124, 0x0F, data) << true << 0x124u << hex("00000008");
        QTest::newRow("other mark skipped")
            << RecordingHeron::dataRecord(3, 0x1, 0x88, data).replace(0, 1, "\x0e") << false << 0u
            << QByteArray();
        QTest::newRow("channel 8 skipped")
            << RecordingHeron::dataRecord(8, 0x1, 0x88, data) << false << 0u << QByteArray();
    }

    void receivedRecords()
    {
        QFETCH(QByteArray, record);
        QFETCH(bool, isFrame);
        QFETCH(uint32_t, identifier);
        QFETCH(QByteArray, flags);
        open();
        // The marker record behind shows that the first one was handled.
        mAdapter->sendRecords(record + RecordingHeron::dataRecord(3, 0x55, 0x01, "x"));
        const QVector<VciFrame> frames = receiveToMarker(3);
        // A skipped record leaves only the marker.
        QCOMPARE(frames.size(), isFrame ? 2 : 1);
        QCOMPARE(frames.last().identifier, 0x55u);
        if (!isFrame)
            return;
        const VciFrame &f = frames.first();
        QCOMPARE(f.identifier, identifier);
        QCOMPARE(f.timestampValid, uint8_t(1));
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(&f.sendMode), 4), flags);
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(f.payload), 8), hex("0102030405060708"));
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(f.reserved), 3), QByteArray(3, '\0'));
        // Only this row passes an explicit timestamp to dataRecord.
        if (identifier == 0x1FFFFFFFu)
            QCOMPARE(f.timestamp, 0x01020304u);
    }

    void statusRecords_data()
    {
        QTest::addColumn<uint8_t>("flags");
        QTest::addColumn<QByteArray>("entry"); // code (LE) + detail + extra; empty: none
        const QByteArray bytes = hex("a1b2c3d4");
        QTest::newRow("type 1") << uint8_t(0x10) << hex("01000000 a1b200 00");
        QTest::newRow("type 2") << uint8_t(0x20) << hex("02000000 a10000 00");
        QTest::newRow("type 3") << uint8_t(0x30) << hex("04000000 a1b2c3 00");
        QTest::newRow("type 4 extra") << uint8_t(0x40) << hex("08000000 a10000 a1");
        QTest::newRow("type 5") << uint8_t(0x50) << hex("10000000 000000 00");
        QTest::newRow("type 6 ignored") << uint8_t(0x60) << QByteArray();
        QTest::newRow("type 7") << uint8_t(0x7F) << hex("40000000 a1b2c3 00");
        // Rows with an empty entry expect readErrInfo to succeed with all eight bytes zero.
        QTest::newRow("byte 6 at most 15") << uint8_t(0x0F) << QByteArray();
        QTest::newRow("negative byte 6") << uint8_t(0x90) << QByteArray();
    }

    void statusRecords()
    {
        QFETCH(uint8_t, flags);
        QFETCH(QByteArray, entry);
        open();
        mAdapter->sendRecords(RecordingHeron::statusRecord(6, flags, hex("a1b2c3d4")) +
                              RecordingHeron::dataRecord(6, 0x55, 0x01, "x"));
        // The status record produces no frame, so the marker is all that arrives.
        QCOMPARE(receiveToMarker(6).size(), 1);
        VciErrorInfo error{};
        QCOMPARE(vci.readErrInfo(Type, 0, 6, &error), 1u);
        const QByteArray expected = entry.isEmpty() ? QByteArray(8, '\0') : entry;
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(&error), 8).toHex(), expected.toHex());
        // Reading the error did not leave a frame behind on the channel.
        QCOMPARE(receive(1, 0, 6).size(), 0);
        // Channel 8 is out of range, so the call fails.
        QCOMPARE(vci.readErrInfo(Type, 0, 8, &error), 0u);
    }

    void commandPackets_data()
    {
        QTest::addColumn<QString>("call");
        QTest::addColumn<QVector<QByteArray>>("commands");
        const auto cmd = [](uint8_t code, const char *payload) {
            return RecordingHeron::command(code, hex(payload));
        };
        // init sends five commands in this order: 0x23, 0x25 and three 0x01 commands.
        QTest::newRow("init mode 0 filter 0")
            << "init 0 0"
            << QVector<QByteArray>{cmd(0x23, "02800e011c"), cmd(0x25, "02400178563412ffffffff"),
                                   cmd(0x01, "04"), cmd(0x01, "07"), cmd(0x01, "08")};
        QTest::newRow("init mode 1 filter 1")
            << "init 1 1"
            << QVector<QByteArray>{cmd(0x23, "02000e011c"), cmd(0x25, "02000178563412ffffffff"),
                                   cmd(0x01, "04"), cmd(0x01, "07"), cmd(0x01, "08")};
        QTest::newRow("start") << "start" << QVector<QByteArray>{cmd(0x24, "0280")};
        QTest::newRow("reset") << "reset" << QVector<QByteArray>{cmd(0x24, "0200")};
        QTest::newRow("reference 2") << "set 2" << QVector<QByteArray>{cmd(0x26, "02a1b2")};
        QTest::newRow("reference 6") << "set 6" << QVector<QByteArray>{cmd(0x29, "02")};
        QTest::newRow("reference 1") << "get 1" << QVector<QByteArray>{cmd(0x28, "0201")};
    }

    void commandPackets()
    {
        QFETCH(QString, call);
        QFETCH(QVector<QByteArray>, commands);
        open();
        const QStringList words = call.split(' ');
        uint32_t result = 0;
        // The same bytes serve as input for set and as the output buffer for get, where the reply
        // overwrites them.
        uint8_t data[8] = {0xA1, 0xB2, 0xC3, 0xD4, 0, 0, 0, 0};
        if (words[0] == "init") {
            VciInitConfig config{};
            config.acceptanceCode = 0x12345678;
            config.acceptanceMask = 0xFFFFFFFF;
            config.mode = uint8_t(words[1].toUInt());
            config.filterMode = uint8_t(words[2].toUInt());
            config.timing0 = 0x01;
            config.timing1 = 0x1C;
            result = vci.initCan(Type, 0, 2, &config);
        } else if (words[0] == "start") {
            result = vci.startCan(Type, 0, 2);
        } else if (words[0] == "reset") {
            result = vci.resetCan(Type, 0, 2);
        } else if (words[0] == "set") {
            result = vci.setReference(Type, 0, 2, words[1].toUInt(), data);
        } else {
            result = vci.getReference(Type, 0, 2, words[1].toUInt(), data);
            QCOMPARE(data[0], uint8_t(0x02)); // the reply's payload as received
            QCOMPARE(data[1], uint8_t(0xB2));
        }
        QCOMPARE(result, 1u);
        QCOMPARE(mAdapter->commands(), commands);
        // A successful command queues no error.
        QCOMPARE(nextError(2), 0u);
    }

    void referenceTypes()
    {
        open();
        uint8_t data[32] = {};
        // Unknown get types queue an error without a command; unknown set types do not.
        QCOMPARE(vci.getReference(Type, 0, 1, 2, data), 0u);
        QCOMPARE(nextError(1), Failure);
        QCOMPARE(vci.setReference(Type, 0, 1, 3, data), 0u);
        QCOMPARE(nextError(1), 0u);
        // A null buffer: the command goes out, the call fails.
        QCOMPARE(vci.getReference(Type, 0, 1, 1, nullptr), 0u);
        QCOMPARE(mAdapter->commands().size(), 1);
        // Type 5 with control 0 sends nothing; otherwise one frame record.
        QCOMPARE(vci.setReference(Type, 0, 1, 5, data), 0u);
        // The header is 8 bytes and the frame follows it at data + 8.
        data[0] = 0x5A; // control
        data[1] = 0x04; // number
        data[4] = 0x34; // parameter 0x11223334
        data[5] = 0x33;
        data[6] = 0x22;
        data[7] = 0x11;
        VciFrame f = frame(0x18FF50E5, 8);
        std::memcpy(data + 8, &f, sizeof(f));
        QCOMPARE(vci.setReference(Type, 0, 1, 5, data), 1u);
        QCOMPARE(mAdapter->frameWrites().size(), 1);
        QByteArray expected = RecordingHeron::dataRecord(
            1, 0x18FF50E5, 0x88, QByteArray(reinterpret_cast<const char *>(f.payload), 8));
        // Header bytes replace bytes 1 to 4 of the record, so the XOR in byte 19 is computed again
        // over the first 19 bytes.
        expected.replace(1, 4, hex("34335a05"));
        char sum = 0;
        for (int i = 0; i < 19; ++i)
            sum ^= expected[i];
        expected[19] = sum;
        QCOMPARE(mAdapter->frameWrites().first().toHex(), expected.toHex());
    }

    void replyFaults_data()
    {
        QTest::addColumn<QByteArray>("reply");
        const QByteArray good = RecordingHeron::reply(0x24, {});
        QByteArray badXor = good;
        // Flipping one bit makes the reply's check byte wrong.
        badXor[4] = char(badXor[4] ^ 0x01);
        QTest::newRow("bad xor") << badXor;
        QTest::newRow("refused") << RecordingHeron::reply(0x24, {}, false);
        QTest::newRow("one byte too long") << good + '\0';
        QTest::newRow("unknown code") << RecordingHeron::reply(0x27, {});
        QTest::newRow("no reply") << QByteArray();
    }

    void replyFaults()
    {
        QFETCH(QByteArray, reply);
        open();
        mAdapter->answer = [reply](const QByteArray &) { return reply; };
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(vci.startCan(Type, 0, 4), 0u);
        const qint64 elapsed = timer.elapsed();
        QCOMPARE(nextError(4), Failure);
        // Only a dropped reply makes the command wait its full second.
        const bool dropped = reply.isEmpty() || reply.size() == 6 || uint8_t(reply[1]) == 0x27;
        QVERIFY2(dropped ? elapsed >= 950 : elapsed < 900, qPrintable(QString::number(elapsed)));
        // A late reply does not answer the next command.
        mAdapter->answer = [](const QByteArray &) { return QByteArray(); };
        // A stale reply sent with no command pending must not satisfy the next startCan.
        mAdapter->sendReply(RecordingHeron::reply(0x24, {}));
        QTest::qWait(20);
        QCOMPARE(vci.startCan(Type, 0, 4), 0u);
    }

    void boardInfo()
    {
        open();
        VciBoardInfo info;
        // Filled with 0xEE so that bytes the call leaves alone stay 0xEE (alignmentPadding) and
        // bytes it clears read as zero (reserved).
        std::memset(&info, 0xEE, sizeof(info));
        QCOMPARE(vci.readBoardInfo(Type, 0, &info), 1u);
        QCOMPARE(info.hardwareVersion, uint16_t(0x1234));
        QCOMPARE(info.firmwareVersion, uint16_t(0x5678));
        QCOMPARE(info.driverVersion, uint16_t(0x0100));
        QCOMPARE(info.interfaceVersion, uint16_t(0x0101));
        QCOMPARE(info.irqNumber, uint16_t(0));
        QCOMPARE(info.channelCount, uint8_t(8));
        // Nine bytes, so the terminator after the eight characters is checked too.
        QCOMPARE(QByteArray(info.serialNumber, 9), QByteArray("HRN-0042", 9));
        QCOMPARE(QByteArray(info.hardwareType, 40), QByteArray("heron") + QByteArray(35, '\0'));
        QCOMPARE(info.alignmentPadding, uint8_t(0xEE));
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(info.reserved), 8), QByteArray(8, '\0'));
        // A 20-byte serial number has no terminator; a failed step stops.
        mAdapter->answer = [](const QByteArray &command) {
            // command[4] selects the query: 8 returns a 20-character serial number, and 7 gets no
            // reply.
            if (command[4] == 8)
                return RecordingHeron::reply(0x01, "ABCDEFGHIJKLMNOPQRST");
            if (command[4] == 7)
                return QByteArray();
            return RecordingHeron::reply(0x01, hex("0100"));
        };
        // The call stops at the failed step, but values from earlier steps stay in info,
        // hardwareVersion here as 1.
        QCOMPARE(vci.readBoardInfo(Type, 0, &info), 0u);
        QCOMPARE(info.hardwareVersion, uint16_t(1));
        // The failure is queued on the device queue, not on channel 0.
        QCOMPARE(nextError(DeviceQueue), Failure);
        QCOMPARE(nextError(0), 0u);
        mAdapter->answer = [](const QByteArray &command) {
            return RecordingHeron::reply(0x01,
                                         command[4] == 8 ? QByteArray("ABCDEFGHIJKLMNOPQRST") : hex("0100"));
        };
        QCOMPARE(vci.readBoardInfo(Type, 0, &info), 1u);
        // All 20 bytes are filled, with no room for a terminator.
        QCOMPARE(QByteArray(info.serialNumber, 20), QByteArray("ABCDEFGHIJKLMNOPQRST"));
        QCOMPARE(info.hardwareType[0], 'h');
    }

    void receiveWaitsAndTakesAtMostCapacity()
    {
        open();
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(receive(4, 0).size(), 0);
        // A zero wait must not block; 50 ms leaves room for a loaded machine.
        QVERIFY(timer.elapsed() < 50);
        QByteArray records;
        for (uint32_t i = 0; i < 5; ++i)
            records += RecordingHeron::dataRecord(0, i, 0x88, "abc");
        mAdapter->sendRecords(records);
        // The records arrive from the pipe asynchronously, so the count is polled.
        QTRY_COMPARE(vci.getReceiveNum(Type, 0, 0), 5u);
        // Capacity 3 takes three of the five queued frames and leaves two.
        QCOMPARE(receive(3, 0).size(), 3);
        QCOMPARE(vci.getReceiveNum(Type, 0, 0), 2u);
        QCOMPARE(vci.clearBuffer(Type, 0, 0), 1u);
        QCOMPARE(vci.getReceiveNum(Type, 0, 0), 0u);
        // After clearing, a receive blocks until the next frame arrives.
        std::thread late([this] {
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
            mAdapter->sendRecords(RecordingHeron::dataRecord(0, 9, 0x88, "abc"));
        });
        timer.restart();
        const QVector<VciFrame> frames = receive(4, 100);
        const qint64 elapsed = timer.elapsed();
        late.join();
        QCOMPARE(frames.size(), 1);
        QCOMPARE(frames.first().identifier, 9u);
        // The frame is sent after 40 ms, so a blocking wait ends between 30 and 100 ms; at 100 ms
        // it would have timed out instead.
        QVERIFY2(elapsed >= 30 && elapsed < 100, qPrintable(QString::number(elapsed)));
        // Channel 8 is out of range for both the count and the clear.
        QCOMPARE(vci.getReceiveNum(Type, 0, 8), 0u);
        QCOMPARE(vci.clearBuffer(Type, 0, 8), 0u);
    }

    void closeWakesAWaitingReceive()
    {
        open();
        std::atomic<uint32_t> received{99};
        std::atomic<pid_t> waiting{0};
        std::thread waiter([this, &received, &waiting] {
            VciFrame f;
            waiting = threadId();
            // A wait of -1 blocks until a frame arrives or the device closes; 99 shows that the
            // call has not returned yet.
            received = vci.receive(Type, 0, 0, &f, 1, -1);
        });
        // Waits until the thread is asleep in the kernel, so close is tested against a receive
        // that is truly blocked.
        QTRY_VERIFY(sleeps(waiting));
        QCOMPARE(received.load(), 99u);
        QCOMPARE(vci.closeDevice(Type, 0), 1u);
        waiter.join();
        // The woken receive returns 0 frames.
        QCOMPARE(received.load(), 0u);
    }

    void readersStopUnderLoad()
    {
        const size_t handles = DeviceRegistry::openHandles();
        std::atomic<bool> sending{true};
        // Floods every channel with records and unsolicited 0x29 replies while the main thread
        // opens and closes 20 times.
        std::thread sender([this, &sending] {
            QByteArray records;
            for (uint32_t i = 0; i < 64; ++i)
                records += RecordingHeron::dataRecord(uint8_t(i % 8), i, 0x88, "load");
            while (sending) {
                mAdapter->sendRecords(records);
                mAdapter->sendReply(RecordingHeron::reply(0x29, {}));
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
        for (int round = 0; round < 20; ++round) {
            QCOMPARE(vci.openDevice(Type, 0, 0), 1u);
            VciFrame frames[64];
            vci.receive(Type, 0, uint32_t(round % 8), frames, 64, 20);
            QCOMPARE(vci.closeDevice(Type, 0), 1u);
            // After close the queue is empty even though records keep arriving.
            QCOMPARE(vci.getReceiveNum(Type, 0, 0), 0u);
        }
        sending = false;
        sender.join();
        // Every handle taken by the 20 opens was released.
        QCOMPARE(DeviceRegistry::openHandles(), handles);
    }

    void fullQueueDropsOldestAndSaysHowMany()
    {
        open();
        // The queue holds 1 << 16 = 65536 frames, so sending 70 more drops the oldest 70.
        constexpr uint32_t limit = 1u << 16;
        constexpr uint32_t extra = 70;
        // Sent in batches of 64 records; the inner bound trims the last batch.
        for (uint32_t first = 0; first < limit + extra; first += 64) {
            QByteArray records;
            for (uint32_t i = first; i < first + 64 && i < limit + extra; ++i)
                records += RecordingHeron::dataRecord(1, i, 0x88, "");
            mAdapter->sendRecords(records);
        }
        // Taken in order: once the marker on channel 2 is in, all are.
        mAdapter->sendRecords(RecordingHeron::dataRecord(2, 0x55, 0x88, ""));
        // The marker on channel 2 is sent after every channel 1 record, so its arrival means all
        // of them were taken in.
        QCOMPARE(receive(1, 2000, 2).size(), 1);
        QCOMPARE(vci.getReceiveNum(Type, 0, 1), limit);
        // Frames 0 to 69 were dropped, so the oldest frame left has identifier 70.
        QCOMPARE(receive(1, 0, 1).value(0).identifier, extra);
        VciErrorInfo error{};
        // 0x2000 is the overflow error; its detail holds the dropped count 70 = 0x46, low byte
        // first.
        QCOMPARE(nextError(1, &error), 0x2000u);
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(error.detail), 3), hex("460000"));
        QCOMPARE(nextError(1), 0u);
    }

    // The program's CAN device on a flooded channel: every poll comes back
    // full, and the adapter's queue overflow is still reported as it happens.
    void programLogsTheOverflowOfAFloodedChannel()
    {
        LogCapture log;
        CanDevice device(vci);
        QCOMPARE(device.open(int(Type), 0, true, 0, 250), 0);
        // 65536 + 6400 frames, a multiple of 64, so every batch is full; this is more than the
        // queue holds.
        constexpr uint32_t frames = (1u << 16) + 6400;
        for (uint32_t first = 0; first < frames; first += 64) {
            QByteArray records;
            for (uint32_t i = first; i < first + 64; ++i)
                records += RecordingHeron::dataRecord(0, i, 0x88, "flood");
            mAdapter->sendRecords(records);
        }
        // The warning must appear while the flood is still being polled, not only after it ends.
        QTRY_VERIFY(!log.lines(Logging::WarnLevel).isEmpty());
        const QString first = log.lines(Logging::WarnLevel).first();
        QVERIFY2(first.startsWith("CanDevice: adapter receive queue overflowed, "), qPrintable(first));
        device.close();
    }

    void suspendAndResumeRestartStartedChannels()
    {
        open();
        startChannel(3);
        QCOMPARE(DeviceRegistry::broadcastPower(PBT_APMSUSPEND), 1);
        // Closed on suspend: every channel reset, frames no longer taken.
        QCOMPARE(mAdapter->commands().size(), 5 + 1 + 8);
        mAdapter->clear();
        // A frame sent while suspended is not taken in, since the later receive sees only 0x22.
        mAdapter->sendRecords(RecordingHeron::dataRecord(3, 0x21, 0x88, "asleep"));
        QCOMPARE(DeviceRegistry::broadcastPower(PBT_APMRESUMESUSPEND), 1);
        // Resume replays only the setup and start of channel 3, without the three 0x01 commands of
        // a first init.
        const QVector<QByteArray> restart = {RecordingHeron::command(0x23, hex("03800e011c")),
                                             RecordingHeron::command(0x25, hex("034001 00000000 ffffffff")),
                                             RecordingHeron::command(0x24, hex("0380"))};
        QCOMPARE(mAdapter->commands(), restart);
        // Still open for the caller, and channel 3 receives again.
        mAdapter->sendRecords(RecordingHeron::dataRecord(3, 0x22, 0x88, "awake"));
        const QVector<VciFrame> frames = receive(4, 1000, 3);
        QCOMPARE(frames.size(), 1);
        QCOMPARE(frames.first().identifier, 0x22u);
        // The device is still open, so a second open is refused.
        QCOMPARE(vci.openDevice(Type, 0, 0), 0u);

        // A device the caller closed stays closed across a suspend.
        QCOMPARE(vci.closeDevice(Type, 0), 1u);
        mAdapter->clear();
        DeviceRegistry::broadcastPower(PBT_APMSUSPEND);
        DeviceRegistry::broadcastPower(PBT_APMRESUMESUSPEND);
        // A device the caller closed gets no commands on resume.
        QVERIFY(mAdapter->commands().isEmpty());
        QCOMPARE(vci.startCan(Type, 0, 3), 0u);
    }

    // A caller that paces its loop by the wait must not be sent round at
    // once while the adapter is away.
    void receiveWaitsWhileTheAdapterIsAway_data()
    {
        QTest::addColumn<QString>("away");
        QTest::newRow("closed") << "closed";
        QTest::newRow("suspended") << "suspended";
        QTest::newRow("resume failed") << "resume failed";
    }

    void receiveWaitsWhileTheAdapterIsAway()
    {
        QFETCH(QString, away);
        open();
        startChannel(3);
        if (away == "closed") {
            QCOMPARE(vci.closeDevice(Type, 0), 1u);
        } else {
            DeviceRegistry::broadcastPower(PBT_APMSUSPEND);
            if (away == "resume failed") {
                mAdapter->unplug();
                DeviceRegistry::broadcastPower(PBT_APMRESUMESUSPEND);
                // Still open for the caller: told where it reads errors.
                QCOMPARE(nextError(3), Failure);
                QCOMPARE(nextError(DeviceQueue), Failure);
            }
        }
        int calls = 0;
        QElapsedTimer timer;
        timer.start();
        // Each receive must use its 20 ms wait even though no frame can come.
        while (timer.elapsed() < 300) {
            QCOMPARE(receive(4, 20, 3).size(), 0);
            ++calls;
        }
        // 20 ms a call allows 15; returning at once, tens of thousands.
        QVERIFY2(calls < 100, qPrintable(QString::number(calls)));
        // Resumes the suspended device before cleanup closes it.
        if (away == "suspended")
            DeviceRegistry::broadcastPower(PBT_APMRESUMESUSPEND);
    }

    void unpluggedAdapterFailsEveryExchange()
    {
        open();
        mAdapter->unplug();
        VciFrame f = frame(1);
        QCOMPARE(vci.transmit(Type, 0, 0, &f, 1), 0u);
        QCOMPARE(vci.startCan(Type, 0, 0), 0u);
        // One error each from the failed transmit and the failed start.
        QCOMPARE(nextError(0), Failure);
        QCOMPARE(nextError(0), Failure);
        QCOMPARE(vci.closeDevice(Type, 0), 1u);
    }
};

QTEST_GUILESS_MAIN(TestHeron)
#include "tst_heron.moc"
