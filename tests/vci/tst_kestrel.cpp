/*
 * Exercises the kestrel library's VCI functions against a RecordingDevice registered in
 * DeviceRegistry under Card0's path. Each test shapes the card's replies through its respond
 * function, then checks the return values, the last error, and what the card recorded: request
 * codes, input bytes, output sizes, the handle used, and its opens and closes. init registers a
 * fresh card before every test and cleanup closes the device and removes all registrations.
 * openCard opens the card and then clears the recording, so only the requests of the call under
 * test are seen. A final test loads a copy of the library as a second instance to check what
 * unloading releases.
 */
#include "RecordingDevice.h"
#include "can/VciLibrary.h"

#include <QElapsedTimer>
#include <QLibrary>
#include <QTemporaryDir>
#include <QtTest>
#include <cstring>
#include <memory>
#include <thread>

using Win32::DeviceRegistry;
using Reply = RecordingDevice::Reply;
using Call = RecordingDevice::Call;

namespace {

// The device type kestrel accepts; calls with type 4 fail without any request.
constexpr uint32_t Type = 18;
// Failure value of the count-returning calls GetReceiveNum, Transmit and Receive; all other calls
// fail with 0.
constexpr uint32_t Failed = 0xFFFFFFFFu;
// Device path of card index 0; no card is registered for index 1, so opening it fails.
const char *const Card0 = "\\\\.\\QXR4410Device0";

// 32-byte channel request: the channel as four little-endian bytes, then 28 zeros; channelInput(1)
// is 01 00 00 00 followed by 28 zero bytes.
QByteArray channelInput(uint32_t channel)
{
    return le32(channel) + QByteArray(28, '\0');
}

// Extended two-byte frame whose first byte is the id's low byte: frame(0x18F10301) carries 0x01.
VciFrame frame(uint32_t id)
{
    VciFrame f{};
    f.identifier = id;
    f.extended = 1;
    f.length = 2;
    f.payload[0] = static_cast<uint8_t>(id);
    return f;
}

// A reply whose first u32 is value, in a 32-byte buffer.
Reply wordReply(uint32_t value)
{
    Reply reply;
    reply.data = le32(value);
    return reply;
}

} // namespace

// kestrel through its VCI_ functions against a recording card driver.
class TestKestrel : public QObject
{
    Q_OBJECT

private:
    VciFunctions vci;
    std::unique_ptr<VciLibrary> mLibrary;
    // Shared with DeviceRegistry, which holds its own pointer after init.
    std::shared_ptr<RecordingDevice> mCard;

    // A snapshot; a later clear does not change a vector already taken.
    QVector<Call> calls() const { return mCard->calls(); }

    // Calls every function once with the given type and index.
    uint32_t callByName(const QString &name, uint32_t type, uint32_t index)
    {
        // Locals outlive the chosen call, so every pointer passed stays valid.
        VciInitConfig config{};
        VciChannelStatus status{};
        VciFrame frames[2] = {frame(1), frame(2)};
        uint32_t word = 0;
        if (name == "OpenDevice")
            return vci.openDevice(type, index, 0);
        if (name == "CloseDevice")
            return vci.closeDevice(type, index);
        if (name == "InitCAN")
            return vci.initCan(type, index, 0, &config);
        if (name == "StartCAN")
            return vci.startCan(type, index, 0);
        if (name == "ResetCAN")
            return vci.resetCan(type, index, 0);
        if (name == "ClearBuffer")
            return vci.clearBuffer(type, index, 0);
        if (name == "ReadCANStatus")
            return vci.readCanStatus(type, index, 0, &status);
        if (name == "SetReference")
            return vci.setReference(type, index, 0, 0, &word);
        if (name == "GetReceiveNum")
            return vci.getReceiveNum(type, index, 0);
        if (name == "Transmit")
            return vci.transmit(type, index, 0, frames, 2);
        if (name == "Receive")
            return vci.receive(type, index, 0, frames, 2, 0);
        if (name == "ReadBoardInfo") {
            VciBoardInfo info{};
            return vci.readBoardInfo(type, index, &info);
        }
        // Any name not matched above falls through to ReadErrInfo.
        VciErrorInfo error{};
        return vci.readErrInfo(type, index, 0, &error);
    }

    void openCard()
    {
        QCOMPARE(vci.openDevice(Type, 0, 0), 1u);
        // Drops the open and its event request from the recording, so checks see only later
        // requests.
        mCard->clear();
    }

private slots:
    void initTestCase()
    {
        const QString binDir = qEnvironmentVariable("ORVALIX_BIN_DIR");
        if (binDir.isEmpty())
            QSKIP("ORVALIX_BIN_DIR is not set");
        DeviceRegistry::setDriverLoading(false);
        mLibrary = std::make_unique<VciLibrary>(QDir(binDir).filePath("kestrel"));
        QVERIFY(mLibrary->load());
        vci = mLibrary->functions();
        // kestrel has no GetReference, so its pointer resolves to null.
        QVERIFY(!vci.getReference);
    }

    void init()
    {
        mCard = std::make_shared<RecordingDevice>();
        DeviceRegistry::add(Card0, mCard);
    }

    void cleanup()
    {
        // Result ignored: several tests never open the card or close it themselves.
        vci.closeDevice(Type, 0);
        DeviceRegistry::removeAll();
        mCard.reset();
    }

    void foreignTypeOrIndexFailsWithoutRequest_data()
    {
        QTest::addColumn<QString>("call");
        QTest::addColumn<uint32_t>("type");
        QTest::addColumn<uint32_t>("index");
        QTest::addColumn<uint32_t>("failure");
        const QStringList zeroFailures = {"OpenDevice",    "CloseDevice", "InitCAN",       "StartCAN",
                                          "ResetCAN",      "ClearBuffer", "ReadCANStatus", "SetReference",
                                          "ReadBoardInfo", "ReadErrInfo"};
        const QStringList countFailures = {"GetReceiveNum", "Transmit", "Receive"};
        // Thirteen calls with two rows each: type 4 at index 0, and the right type at index 9, 26
        // rows in all.
        for (const QString &call : zeroFailures + countFailures) {
            const uint32_t failure = countFailures.contains(call) ? Failed : 0;
            QTest::addRow("%s type 4", qPrintable(call)) << call << 4u << 0u << failure;
            QTest::addRow("%s card 9", qPrintable(call)) << call << Type << 9u << failure;
        }
    }

    void foreignTypeOrIndexFailsWithoutRequest()
    {
        QFETCH(QString, call);
        QFETCH(uint32_t, type);
        QFETCH(uint32_t, index);
        QFETCH(uint32_t, failure);
        openCard();
        // Cleared first so the check below proves the call itself set ERROR_INVALID_PARAMETER.
        SetLastError(0);
        QCOMPARE(callByName(call, type, index), failure);
        QCOMPARE(GetLastError(), ERROR_INVALID_PARAMETER);
        // Neither a request nor an extra open reaches the card, though card 0 is open; clear
        // emptied opens too.
        QVERIFY(calls().isEmpty());
        QVERIFY(mCard->opens().isEmpty());
    }

    void openSendsEventHandlesOnceAndKeepsAwake()
    {
        QCOMPARE(vci.openDevice(Type, 0, 0), 1u);
        // The second open succeeds without a new platform open or request.
        QCOMPARE(vci.openDevice(Type, 0, 0), 1u);
        QCOMPARE(mCard->opens().size(), 1);
        const Win32::OpenRequest open = mCard->opens().first();
        QCOMPARE(open.access, GENERIC_READ | GENERIC_WRITE);
        QCOMPARE(open.shareMode, FILE_SHARE_READ);
        QCOMPARE(open.disposition, OPEN_EXISTING);
        QCOMPARE(calls().size(), 1);
        const Call call = calls().first();
        QCOMPARE(call.code, 0x80002020u);
        QCOMPARE(call.input.size(), 32);
        QCOMPARE(call.outputSize, 32u);
        // Only the first 16 bytes carry data: two 64-bit handles read below, then zeros.
        QCOMPARE(call.input.mid(16), QByteArray(16, '\0'));
        QCOMPARE(DeviceRegistry::executionState(), 0x80000001u);

        // The handles are the named events of the card's two channels.
        uint64_t handles[2];
        std::memcpy(handles, call.input.constData(), sizeof(handles));
        // Names end in the card index then the channel: card 0 gives ...AppRxEvent00 and
        // ...AppRxEvent01. ERROR_ALREADY_EXISTS proves the library made each event, and setting
        // the event behind the handle signals this process's own handle to it, so both name one
        // object.
        for (uint32_t channel = 0; channel < 2; ++channel) {
            const QByteArray name = QByteArray("QXR4410_AppRxEvent0") + QByteArray::number(channel);
            HANDLE own = CreateEventA(nullptr, TRUE, FALSE, name.constData());
            QCOMPARE(GetLastError(), ERROR_ALREADY_EXISTS);
            auto event = DeviceRegistry::referenceEvent(handles[channel]);
            QVERIFY(event);
            event->set();
            QCOMPARE(WaitForSingleObject(own, 0), WAIT_OBJECT_0);
            event->reset();
            CloseHandle(own);
        }

        QCOMPARE(vci.closeDevice(Type, 0), 1u);
        QCOMPARE(mCard->closes(), 1);
        QCOMPARE(DeviceRegistry::executionState(), 1u);
        // A second close finds nothing open and returns 0.
        QCOMPARE(vci.closeDevice(Type, 0), 0u);
    }

    void openFailures()
    {
        // No card at that path: nothing stored, a later open tries again.
        QCOMPARE(vci.openDevice(Type, 1, 0), 0u);
        // A refused open request keeps the handle: the card counts as open.
        mCard->respond = [](const Call &) { return Reply{ERROR_GEN_FAILURE, 0, {}, -1}; };
        // The open request fails, but the handle is kept, so the next open makes no new platform
        // open.
        QCOMPARE(vci.openDevice(Type, 0, 0), 0u);
        mCard->respond = nullptr;
        QCOMPARE(vci.openDevice(Type, 0, 0), 1u);
        QCOMPARE(mCard->opens().size(), 1);
    }

    void channelRequests_data()
    {
        QTest::addColumn<QString>("call");
        QTest::addColumn<uint32_t>("code");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<uint32_t>("outputSize");
        QTest::addColumn<uint32_t>("failure");
        VciInitConfig config{0x11223344, 0xFFFFFFFF, 0, 1, 0x01, 0x1C, 0};
        // 32 bytes: channel 1, the config's first 16 bytes as in memory, then 12 zeros.
        const QByteArray initInput =
            le32(1) + QByteArray(reinterpret_cast<const char *>(&config), 16) + QByteArray(12, '\0');
        QTest::newRow("InitCAN") << "InitCAN" << 0x80002000u << initInput << 32u << 0u;
        // Channel 2 goes to the driver untested.
        QTest::newRow("StartCAN") << "StartCAN" << 0x80002004u << channelInput(2) << 32u << 0u;
        QTest::newRow("ResetCAN") << "ResetCAN" << 0x80002008u << channelInput(1) << 32u << 0u;
        // The status request is the only one here asking for 12 output bytes instead of 32.
        QTest::newRow("ReadCANStatus") << "ReadCANStatus" << 0x8000200Cu << channelInput(1) << 12u << 0u;
        QTest::newRow("GetReceiveNum") << "GetReceiveNum" << 0x80002010u << channelInput(1) << 32u << Failed;
        QTest::newRow("ClearBuffer") << "ClearBuffer" << 0x80002014u << channelInput(1) << 32u << 0u;
        // Channel 1, reference 7, the value 0x1C0008 from word, and 20 zeros: 32 bytes.
        const QByteArray referenceInput = le32(1) + le32(7) + le32(0x1C0008) + QByteArray(20, '\0');
        QTest::newRow("SetReference") << "SetReference" << 0x80002024u << referenceInput << 32u << 0u;
    }

    void channelRequests()
    {
        QFETCH(QString, call);
        QFETCH(uint32_t, code);
        QFETCH(QByteArray, input);
        QFETCH(uint32_t, outputSize);
        QFETCH(uint32_t, failure);
        openCard();
        VciInitConfig config{0x11223344, 0xFFFFFFFF, 0, 1, 0x01, 0x1C, 0};
        VciChannelStatus status{};
        uint32_t word = 0x1C0008;
        const auto invoke = [&] {
            if (call == "InitCAN")
                return vci.initCan(Type, 0, 1, &config);
            if (call == "StartCAN")
                return vci.startCan(Type, 0, 2);
            if (call == "ResetCAN")
                return vci.resetCan(Type, 0, 1);
            if (call == "ReadCANStatus")
                return vci.readCanStatus(Type, 0, 1, &status);
            if (call == "GetReceiveNum")
                return vci.getReceiveNum(Type, 0, 1);
            if (call == "ClearBuffer")
                return vci.clearBuffer(Type, 0, 1);
            return vci.setReference(Type, 0, 1, 7, &word);
        };

        mCard->respond = [](const Call &) { return wordReply(5); };
        // GetReceiveNum returns the word from the reply, 5, where every other call returns 1.
        const uint32_t success = call == "GetReceiveNum" ? 5u : 1u;
        // Set to 99 first so success is seen to clear the last error to ERROR_SUCCESS.
        SetLastError(99);
        QCOMPARE(invoke(), success);
        QCOMPARE(GetLastError(), ERROR_SUCCESS);
        QCOMPARE(calls().size(), 1);
        QCOMPARE(calls().first().code, code);
        QCOMPARE(calls().first().input, input);
        QCOMPARE(calls().first().outputSize, outputSize);
        QVERIFY(!calls().first().overlapped);

        // The driver returning no bytes, or failing, fails the call.
        mCard->respond = [](const Call &) { return Reply{ERROR_SUCCESS, 0, {}, -1}; };
        QCOMPARE(invoke(), failure);
        mCard->respond = [](const Call &) { return Reply{ERROR_GEN_FAILURE, 0, {}, -1}; };
        QCOMPARE(invoke(), failure);
    }

    void channelCallOnClosedCardFailsAtThePlatform()
    {
        // No openCard here: the request goes to the platform with no open handle, is refused with
        // ERROR_INVALID_HANDLE, and the card records nothing.
        QCOMPARE(vci.startCan(Type, 0, 0), 0u);
        QCOMPARE(GetLastError(), ERROR_INVALID_HANDLE);
        QCOMPARE(vci.getReceiveNum(Type, 0, 0), Failed);
        QVERIFY(calls().isEmpty());
    }

    void transmitOnSecondHandleCutsAt16_data()
    {
        QTest::addColumn<uint32_t>("count");
        QTest::addColumn<uint32_t>("sent");
        QTest::newRow("1") << 1u << 1u;
        QTest::newRow("16") << 16u << 16u;
        QTest::newRow("20") << 20u << 16u;
    }

    void transmitOnSecondHandleCutsAt16()
    {
        QFETCH(uint32_t, count);
        QFETCH(uint32_t, sent);
        openCard();
        std::vector<VciFrame> frames;
        for (uint32_t i = 0; i < count; ++i)
            frames.push_back(frame(0x18F10300 + i));
        // Replies with the frame count found in the input, (input size - 32) / 24; for 20 frames
        // only 16 are sent, giving 32 + 24 * 16 = 416 bytes and a reply of 16.
        mCard->respond = [](const Call &call) { return wordReply((call.input.size() - 32) / 24); };

        QCOMPARE(vci.transmit(Type, 0, 1, frames.data(), count), sent);
        // Transmit opens its own second handle to the card, sends through it and closes it once.
        QCOMPARE(mCard->opens().size(), 1);
        QCOMPARE(mCard->closes(), 1);
        const Call call = calls().first();
        QCOMPARE(call.code, 0x8000201Au);
        QVERIFY(call.file != 0);
        QCOMPARE(call.file, mCard->opens().first().file);
        QCOMPARE(call.outputSize, 32u);
        QCOMPARE(call.input.size(), int(32 + 24 * sent));
        // Input layout: channel 1 as four bytes, sent frames as 24 bytes each, then 28 zeros,
        // totalling 32 + 24 * sent.
        QCOMPARE(call.input.left(4), le32(1));
        QCOMPARE(call.input.mid(4, 24 * sent),
                 QByteArray(reinterpret_cast<const char *>(frames.data()), int(24 * sent)));
        QCOMPARE(call.input.right(28), QByteArray(28, '\0'));
    }

    void transmitFailures()
    {
        VciFrame one = frame(1);
        // Before any open, transmit fails with ERROR_NOT_READY.
        QCOMPARE(vci.transmit(Type, 0, 0, &one, 1), Failed);
        QCOMPARE(GetLastError(), ERROR_NOT_READY);
        openCard();
        // With refuseOpensFrom at 0 the card refuses the second handle, and transmit fails with
        // ERROR_NOT_READY again; -1 restores normal opens.
        mCard->refuseOpensFrom = 0;
        QCOMPARE(vci.transmit(Type, 0, 0, &one, 1), Failed);
        QCOMPARE(GetLastError(), ERROR_NOT_READY);
        mCard->refuseOpensFrom = -1;
        mCard->respond = [](const Call &) { return Reply{ERROR_GEN_FAILURE, 0, {}, -1}; };
        QCOMPARE(vci.transmit(Type, 0, 0, &one, 1), Failed);
        // The second handle is closed also when the request failed.
        QCOMPARE(mCard->closes(), 1);
    }

    void receive_data()
    {
        QTest::addColumn<uint32_t>("waiting");
        QTest::addColumn<uint32_t>("capacity");
        QTest::addColumn<uint32_t>("delivered");
        // Rows: 2 waiting fit a capacity of 10; 7 waiting are cut to 3; the driver returns 1 frame
        // where 4 were asked.
        QTest::newRow("fewer waiting") << 2u << 10u << 2u;
        QTest::newRow("more waiting") << 7u << 3u << 3u;
        QTest::newRow("driver short") << 4u << 4u << 1u;
    }

    void receive()
    {
        QFETCH(uint32_t, waiting);
        QFETCH(uint32_t, capacity);
        QFETCH(uint32_t, delivered);
        openCard();
        // The count request gets waiting; the read request gets delivered frames of 24 bytes each.
        mCard->respond = [waiting, delivered](const Call &call) {
            if (call.code == 0x80002010u)
                return wordReply(waiting);
            QByteArray frames;
            for (uint32_t i = 0; i < delivered; ++i) {
                const VciFrame f = frame(100 + i);
                frames += QByteArray(reinterpret_cast<const char *>(&f), sizeof(f));
            }
            return Reply{ERROR_SUCCESS, int(frames.size()), frames, -1};
        };
        std::vector<VciFrame> out(capacity);
        QCOMPARE(vci.receive(Type, 0, 1, out.data(), capacity, 0), delivered);
        QCOMPARE(out[0].identifier, 100u);
        QCOMPARE(calls().size(), 2);
        QCOMPARE(calls().at(0).input, channelInput(1));
        QCOMPARE(calls().at(1).code, 0x8000201Du);
        QCOMPARE(calls().at(1).input, channelInput(1));
        // The read asks for 24 bytes per frame it expects: with 7 waiting and capacity 3, 72
        // bytes.
        QCOMPARE(calls().at(1).outputSize, 24 * std::min(waiting, capacity));
    }

    void receiveWaitsOnTheChannelEvent()
    {
        openCard();
        VciFrame out[4];
        mCard->respond = [](const Call &) { return wordReply(0); };
        QElapsedTimer timer;
        timer.start();
        // A wait argument of 0 with nothing waiting returns at once after one count request.
        QCOMPARE(vci.receive(Type, 0, 0, out, 4, 0), 0u);
        QVERIFY(timer.elapsed() < 50);
        QCOMPARE(calls().size(), 1);

        timer.restart();
        // With 100 the call waits out the time, yet asks the count only once more, as no event was
        // set.
        QCOMPARE(vci.receive(Type, 0, 0, out, 4, 100), 0u);
        QVERIFY(timer.elapsed() >= 95);
        QCOMPARE(calls().size(), 2);

        // The driver signals channel 1's event: the count is asked again.
        uint32_t waiting = 0;
        mCard->respond = [&waiting](const Call &call) {
            return call.code == 0x80002010u ? wordReply(waiting) : Reply{};
        };
        // Opens the named event the library holds for card 0, channel 1.
        HANDLE event = CreateEventA(nullptr, TRUE, FALSE, "QXR4410_AppRxEvent01");
        std::thread driver([&waiting, event] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            waiting = 2;
            SetEvent(event);
        });
        mCard->clear();
        // Waits indefinitely until the thread sets the event after 50 ms; the count is asked again
        // and reads 2.
        QCOMPARE(vci.receive(Type, 0, 1, out, 4, -1), 2u);
        driver.join();
        // Reset before closing, so the named event stays unsignaled for later receives on this
        // channel.
        ResetEvent(event);
        CloseHandle(event);
        QCOMPARE(calls().size(), 3);
        // The third request is the read, sized for the two frames counted: 2 * 24 = 48 bytes.
        QCOMPARE(calls().at(2).outputSize, 48u);
    }

    void receiveFailures()
    {
        openCard();
        VciFrame out[2];
        // Channel 2 is refused here, unlike the other channel calls.
        QCOMPARE(vci.receive(Type, 0, 2, out, 2, 0), Failed);
        QCOMPARE(GetLastError(), ERROR_INVALID_PARAMETER);
        QVERIFY(calls().isEmpty());
        mCard->respond = [](const Call &call) {
            return call.code == 0x80002010u ? wordReply(1) : Reply{ERROR_GEN_FAILURE, 0, {}, -1};
        };
        // A good count with a failing read fails, as does a failing count below.
        QCOMPARE(vci.receive(Type, 0, 0, out, 2, 0), Failed);
        mCard->respond = [](const Call &) { return Reply{ERROR_GEN_FAILURE, 0, {}, -1}; };
        QCOMPARE(vci.receive(Type, 0, 0, out, 2, 0), Failed);
    }

    void infoCallsOnlyValidate()
    {
        openCard();
        VciBoardInfo info;
        // Filled with 0xAA so an unchanged byte after the call shows nothing was written.
        std::memset(&info, 0xAA, sizeof(info));
        SetLastError(5);
        QCOMPARE(vci.readBoardInfo(Type, 0, &info), 0u);
        QCOMPARE(uint8_t(info.channelCount), uint8_t(0xAA));
        // Last error keeps the 5 set above, and no request reaches the card.
        QCOMPARE(GetLastError(), 5u);
        VciErrorInfo error{};
        QCOMPARE(vci.readErrInfo(Type, 0, 0, &error), 0u);
        QVERIFY(calls().isEmpty());
    }
    // Unloading closes what is still open and lets the system idle. A copy
    // of the library is a second instance, loaded and unloaded here alone.
    void unloadClosesOpenCards()
    {
        QTemporaryDir dir;
        const QString copy = dir.filePath("kestrel-copy.so");
        // A copy at another path makes the loader map a second, independent instance.
        QVERIFY(QFile::copy(mLibrary->fileName(), copy));
        const size_t handles = DeviceRegistry::openHandles();
        {
            QLibrary second(copy);
            QVERIFY2(second.load(), qPrintable(second.errorString()));
            // Its receive events are the named ones of the first instance.
            QCOMPARE(DeviceRegistry::openHandles(), handles + 18);
            // Resolved straight from the copy, bypassing the first instance's function table.
            auto open = reinterpret_cast<VciOpenDeviceFn>(second.resolve("VCI_OpenDevice"));
            QVERIFY(open);
            QCOMPARE(open(Type, 0, 0), 1u);
            QCOMPARE(DeviceRegistry::executionState(), 0x80000001u);
            QVERIFY(second.unload());
        }
        // Unloading closed the card the copy opened and dropped its hold on the execution state.
        QCOMPARE(mCard->closes(), 1);
        QCOMPARE(DeviceRegistry::executionState(), 1u);
        QCOMPARE(DeviceRegistry::openHandles(), handles);
        // The first instance's events live on.
        HANDLE event = CreateEventA(nullptr, TRUE, FALSE, "QXR4410_AppRxEvent81");
        // ERROR_ALREADY_EXISTS shows the first instance still holds the event for card 8, channel
        // 1.
        QCOMPARE(GetLastError(), ERROR_ALREADY_EXISTS);
        CloseHandle(event);
    }
};

// Runs with a QCoreApplication; qWait is not used here, but QtTest needs an application object.
QTEST_GUILESS_MAIN(TestKestrel)
#include "tst_kestrel.moc"
