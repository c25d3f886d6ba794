/*
 * Exercises the VCI_ entry points of four card builds, each loaded as a library from the directory
 * named by ORVALIX_BIN_DIR. In place of real cards, RecordingDevice objects are registered in
 * DeviceRegistry under each build's interface class. select() binds one build's function table and
 * description and registers its cards, and cleanup() closes device indices 0 to 7 and empties the
 * registry so that every test row starts from nothing. A test opens a card by index and makes one
 * call. It then compares the returned value and the single recorded request (code, input bytes,
 * output size, overlapped flag) with its data row. A respond lambda set on a card decides how that
 * card completes each request: the error, the byte count, the data and how long it stays pending.
 */
#include "RecordingDevice.h"
#include "can/VciLibrary.h"

#include <QElapsedTimer>
#include <QtTest>
#include <cstring>
#include <map>
#include <memory>

using Win32::DeviceRegistry;
using Reply = RecordingDevice::Reply;
using Call = RecordingDevice::Call;

namespace {

// Passed as the device type argument of every call; no test here varies it.
constexpr uint32_t AnyType = 4;

// Per-build facts the tests rely on: how many channels a card has, whether requests carry the
// channel index in front of their input, and the class GUID the build's cards are listed under.
struct Build
{
    uint32_t channels;
    // When true, every channel request's input starts with the channel index as an le32 word (see
    // channelPrefix); only osprey has it false.
    bool channelFirst;
    GUID interfaceClass;
};

// Keyed by build name, which is also the library file loaded from ORVALIX_BIN_DIR; std::map orders
// keys, so data rows come out as gannet, marlin, osprey, petrel.
const std::map<QString, Build> &builds()
{
    static const std::map<QString, Build> table = {
        {"marlin", {2, true, {0xE76F40AC, 0x10D1, 0x4925, {0xAB, 0x6D, 0x45, 0x1A, 0x67, 0x62, 0x0B, 0xFA}}}},
        {"osprey",
         {1, false, {0x2EA8BE06, 0xE446, 0x4836, {0x9F, 0xE0, 0xCF, 0x4F, 0xAF, 0x5A, 0x3D, 0xD8}}}},
        {"petrel", {4, true, {0x1FB93042, 0x9D42, 0x420F, {0xB9, 0x4E, 0x34, 0x00, 0x57, 0xE0, 0x30, 0xED}}}},
        {"gannet", {4, true, {0x218AEF26, 0x3DC3, 0x4A8C, {0x93, 0x03, 0xFB, 0xAD, 0x1D, 0x92, 0xDD, 0xF6}}}},
    };
    return table;
}

// Copies a struct's raw bytes so they can be compared byte for byte with a recorded request's
// input.
QByteArray bytesOf(const void *data, int size)
{
    return QByteArray(static_cast<const char *>(data), size);
}

// A zeroed frame with only its identifier and a one-byte length set, so frames differ only by id.
VciFrame frame(uint32_t id)
{
    VciFrame f{};
    f.identifier = id;
    f.length = 1;
    return f;
}

// Every per-channel entry point; channelRange runs each of them against each build, and
// callChannel maps these names to calls.
const QStringList &channelCalls()
{
    static const QStringList calls = {"InitCAN",       "StartCAN", "ResetCAN", "ClearBuffer", "ReadCANStatus",
                                      "GetReceiveNum", "Transmit", "Receive",  "SetReference"};
    return calls;
}

} // namespace

// marlin, osprey, petrel and gannet through their VCI_ functions against
// recording card drivers listed under each build's interface class.
class TestPciCards : public QObject
{
    Q_OBJECT

private:
    // Loaded once in initTestCase and kept for the whole run; select() only reads from it.
    std::map<QString, std::unique_ptr<VciLibrary>> mLibraries;
    // Indices 0 and 1 are the build's two cards and index 2 is a card of another class; the
    // registry and the test share each object, so the recorded opens and calls are visible here.
    std::vector<std::shared_ptr<RecordingDevice>> mCards;
    VciFunctions vci;
    Build mBuild{};

    // Lists two cards of the build's class after one of another class.
    void select(const QString &name)
    {
        vci = mLibraries.at(name)->functions();
        mBuild = builds().at(name);
        const GUID other = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
        mCards = {std::make_shared<RecordingDevice>(), std::make_shared<RecordingDevice>(),
                  std::make_shared<RecordingDevice>()};
        // The other-class card is listed first, so VCI index 0 lands on card#0 only if the library
        // counts cards of its own class alone.
        DeviceRegistry::add("\\\\?\\other#0", mCards[2], &other);
        // The registry gets the address of mBuild's GUID, which stays in place until the next
        // select().
        DeviceRegistry::add("\\\\?\\card#0", mCards[0], &mBuild.interfaceClass);
        DeviceRegistry::add("\\\\?\\card#1", mCards[1], &mBuild.interfaceClass);
    }

    RecordingDevice &card(int n) { return *mCards[size_t(n)]; }

    // The bytes a request's input must start with: the channel as an le32 word for channel-first
    // builds, nothing otherwise.
    QByteArray channelPrefix(uint32_t channel) const
    {
        return mBuild.channelFirst ? le32(channel) : QByteArray();
    }

    // Calls one entry point by name on the given card and channel with fixed local arguments, and
    // returns its result so that tests can compare it; Transmit and Receive use two frames.
    uint32_t callChannel(const QString &name, uint32_t card, uint32_t channel)
    {
        VciInitConfig config{};
        VciChannelStatus status{};
        VciFrame frames[2] = {frame(1), frame(2)};
        uint32_t word = 0;
        if (name == "InitCAN")
            return vci.initCan(AnyType, card, channel, &config);
        if (name == "StartCAN")
            return vci.startCan(AnyType, card, channel);
        if (name == "ResetCAN")
            return vci.resetCan(AnyType, card, channel);
        if (name == "ClearBuffer")
            return vci.clearBuffer(AnyType, card, channel);
        if (name == "ReadCANStatus")
            return vci.readCanStatus(AnyType, card, channel, &status);
        if (name == "GetReceiveNum")
            return vci.getReceiveNum(AnyType, card, channel);
        if (name == "Transmit")
            return vci.transmit(AnyType, card, channel, frames, 2);
        if (name == "Receive")
            return vci.receive(AnyType, card, channel, frames, 2, 0);
        // Any name not matched above ends here, SetReference included, with type 6.
        return vci.setReference(AnyType, card, channel, 6, &word);
    }

    static void addBuildColumn() { QTest::addColumn<QString>("build"); }

private slots:
    // Skips the whole run when ORVALIX_BIN_DIR is unset; otherwise loads every build and fails
    // naming the first build whose library does not load. Driver loading is turned off before any
    // library is loaded.
    void initTestCase()
    {
        const QString binDir = qEnvironmentVariable("ORVALIX_BIN_DIR");
        if (binDir.isEmpty())
            QSKIP("ORVALIX_BIN_DIR is not set");
        DeviceRegistry::setDriverLoading(false);
        for (const auto &build : builds()) {
            auto library = std::make_unique<VciLibrary>(QDir(binDir).filePath(build.first));
            QVERIFY2(library->load(), qPrintable(build.first));
            mLibraries[build.first] = std::move(library);
        }
    }

    // Runs after every test row and closes indices 0 to 7 through whichever build was selected
    // last, so no open device carries over into the next row.
    void cleanup()
    {
        for (uint32_t n = 0; n < 8; ++n)
            vci.closeDevice(AnyType, n);
        DeviceRegistry::removeAll();
        mCards.clear();
    }

    void opensTheNthCardOfItsClass_data()
    {
        addBuildColumn();
        for (const auto &build : builds())
            QTest::newRow(qPrintable(build.first)) << build.first;
    }

    // Index 1 must open the second card of the build's class, not the other-class card listed
    // before it. A second open of an index that is already open returns 1 without opening the card
    // again.
    void opensTheNthCardOfItsClass()
    {
        QFETCH(QString, build);
        select(build);
        const size_t handles = DeviceRegistry::openHandles();
        // Closing an index that was never opened returns 0.
        QCOMPARE(vci.closeDevice(AnyType, 1), 0u);
        QCOMPARE(vci.openDevice(AnyType, 1, 0), 1u);
        QCOMPARE(vci.openDevice(AnyType, 1, 0), 1u);
        QVERIFY(card(0).opens().isEmpty());
        QCOMPARE(card(1).opens().size(), 1);
        const Win32::OpenRequest open = card(1).opens().first();
        QCOMPARE(open.access, GENERIC_READ | GENERIC_WRITE);
        QCOMPARE(open.shareMode, FILE_SHARE_READ | FILE_SHARE_WRITE);
        QCOMPARE(open.disposition, OPEN_EXISTING);
        // Only the overlapped bit is checked; other flag bits are allowed.
        QCOMPARE(open.flags & FILE_FLAG_OVERLAPPED, FILE_FLAG_OVERLAPPED);
        // The device set and the detail record are released.
        QCOMPARE(DeviceRegistry::openHandles(), handles + 1);

        // Only two cards of the class: index 2 stays not open.
        QCOMPARE(vci.openDevice(AnyType, 2, 0), 0u);
        // A call on an index that failed to open fails too; so does opening index 8.
        QCOMPARE(vci.startCan(AnyType, 2, 0), 0u);
        QCOMPARE(vci.openDevice(AnyType, 8, 0), 0u);
        QCOMPARE(DeviceRegistry::openHandles(), handles + 1);

        // Closing closes the card once. A second close and a call on the closed index then both
        // fail, and reopening opens card 1 anew (two opens in all).
        QCOMPARE(vci.closeDevice(AnyType, 1), 1u);
        QCOMPARE(card(1).closes(), 1);
        QCOMPARE(vci.closeDevice(AnyType, 1), 0u);
        QCOMPARE(vci.startCan(AnyType, 1, 0), 0u);
        QCOMPARE(vci.openDevice(AnyType, 1, 0), 1u);
        QCOMPARE(card(1).opens().size(), 2);
        QVERIFY(card(2).opens().isEmpty());
    }

    // One row per build and call, giving the expected control code, input words after the channel
    // prefix, output size and result. Transmit of three frames asks for 72 bytes and Receive of
    // five for 120, 24 bytes per frame; Receive sends its 250 wait after the channel.
    void requests_data()
    {
        addBuildColumn();
        QTest::addColumn<QString>("call");
        QTest::addColumn<uint32_t>("code");
        QTest::addColumn<QByteArray>("words"); // after the channel index
        QTest::addColumn<uint32_t>("outputSize");
        QTest::addColumn<uint32_t>("result");
        // The same field values as in requests(), so bytesOf gives exactly what InitCAN must send
        // after the prefix.
        const VciInitConfig config{0x11223344, 0xFFFFFFFF, 0, 1, 0x01, 0x1C, 0};
        for (const auto &build : builds()) {
            const QByteArray name = build.first.toLatin1();
            const char *b = name.constData();
            QTest::addRow("%s InitCAN", b)
                << build.first << "InitCAN" << 0x80002000u << bytesOf(&config, sizeof(config)) << 0u << 1u;
            QTest::addRow("%s StartCAN", b)
                << build.first << "StartCAN" << 0x80002004u << QByteArray() << 0u << 1u;
            QTest::addRow("%s ResetCAN", b)
                << build.first << "ResetCAN" << 0x80002008u << QByteArray() << 0u << 1u;
            QTest::addRow("%s ReadCANStatus", b)
                << build.first << "ReadCANStatus" << 0x8000200Cu << QByteArray() << 12u << 1u;
            // Result 3 comes from the le32(3) word the respond lambda in requests() returns for
            // this code.
            QTest::addRow("%s GetReceiveNum", b)
                << build.first << "GetReceiveNum" << 0x80002010u << QByteArray() << 4u << 3u;
            QTest::addRow("%s ClearBuffer", b)
                << build.first << "ClearBuffer" << 0x80002014u << QByteArray() << 0u << 1u;
            // Result 3 for Transmit and Receive: the respond lambda reports 72 bytes, which is
            // three 24-byte frames.
            QTest::addRow("%s Transmit", b)
                << build.first << "Transmit" << 0x80002019u << QByteArray() << 72u << 3u;
            QTest::addRow("%s Receive", b)
                << build.first << "Receive" << 0x8000201Eu << le32(250) << 120u << 3u;
            QTest::addRow("%s SetReference", b)
                << build.first << "SetReference" << 0x80002020u << le32(0x1C0008) << 0u << 1u;
        }
    }

    void requests()
    {
        QFETCH(QString, build);
        QFETCH(QString, call);
        QFETCH(uint32_t, code);
        QFETCH(QByteArray, words);
        QFETCH(uint32_t, outputSize);
        QFETCH(uint32_t, result);
        select(build);
        QCOMPARE(vci.openDevice(AnyType, 0, 0), 1u);
        // The highest valid channel, so on multi-channel builds the prefix carries a nonzero
        // index; osprey has one channel, so it uses 0.
        const uint32_t channel = mBuild.channels - 1;
        VciInitConfig config{0x11223344, 0xFFFFFFFF, 0, 1, 0x01, 0x1C, 0};
        VciChannelStatus status{};
        VciFrame frames[5] = {frame(1), frame(2), frame(3), frame(4), frame(5)};
        uint32_t word = 0x1C0008;
        const auto invoke = [&] {
            if (call == "InitCAN")
                return vci.initCan(AnyType, 0, channel, &config);
            if (call == "StartCAN")
                return vci.startCan(AnyType, 0, channel);
            if (call == "ResetCAN")
                return vci.resetCan(AnyType, 0, channel);
            if (call == "ReadCANStatus")
                return vci.readCanStatus(AnyType, 0, channel, &status);
            if (call == "GetReceiveNum")
                return vci.getReceiveNum(AnyType, 0, channel);
            if (call == "ClearBuffer")
                return vci.clearBuffer(AnyType, 0, channel);
            if (call == "Transmit")
                return vci.transmit(AnyType, 0, channel, frames, 3);
            if (call == "Receive")
                return vci.receive(AnyType, 0, channel, frames, 5, 250);
            return vci.setReference(AnyType, 0, channel, 6, &word);
        };
        // Counts: GetReceiveNum's word, else three whole frames.
        card(0).respond = [](const Call &call) {
            Reply reply;
            if (call.code == 0x80002010u)
                reply.data = le32(3);
            else if (call.outputSize >= 72)
                reply.bytes = 72;
            return reply;
        };
        QCOMPARE(invoke(), result);
        QCOMPARE(card(0).calls().size(), 1);
        const Call sent = card(0).calls().first();
        QCOMPARE(sent.code, code);
        // Transmit's row has no words, so its input is just the prefix; for osprey, with no
        // prefix, only the row's words remain.
        QCOMPARE(sent.input, channelPrefix(channel) + words);
        QCOMPARE(sent.outputSize, outputSize);
        QVERIFY(sent.overlapped);
        // The caller's third frame keeps its identifier after Transmit.
        if (call == "Transmit")
            QCOMPARE(frames[2].identifier, 3u);

        // Fields in order are error, bytes, data and pending time (-1 completes at once, as in
        // completion_data); with this failure every call must return 0.
        card(0).respond = [](const Call &) { return Reply{ERROR_GEN_FAILURE, 0, {}, -1}; };
        QCOMPARE(invoke(), 0u);
    }

    void channelRange_data()
    {
        addBuildColumn();
        QTest::addColumn<QString>("call");
        for (const auto &build : builds()) {
            for (const QString &call : channelCalls())
                QTest::addRow("%s %s", qPrintable(build.first), qPrintable(call)) << build.first << call;
        }
    }

    // A channel equal to the channel count is one past the last, and card 8 was never opened: both
    // must fail without a request reaching card 0. The last valid channel must then send exactly
    // one request and return nonzero.
    void channelRange()
    {
        QFETCH(QString, build);
        QFETCH(QString, call);
        select(build);
        QCOMPARE(vci.openDevice(AnyType, 0, 0), 1u);
        card(0).respond = [](const Call &call) {
            // GetReceiveNum's result is its data word, so it gets le32(1) to return nonzero.
            return call.code == 0x80002010u ? Reply{ERROR_SUCCESS, -1, le32(1), -1} : Reply{};
        };
        QCOMPARE(callChannel(call, 0, mBuild.channels), 0u);
        QCOMPARE(callChannel(call, 8, 0), 0u);
        QVERIFY(card(0).calls().isEmpty());
        QVERIFY(callChannel(call, 0, mBuild.channels - 1) != 0);
        QCOMPARE(card(0).calls().size(), 1);
    }

    // Null config, status and reference pointers fail before any request is sent.
    void nullRecordsFailWithoutRequest()
    {
        select("marlin");
        QCOMPARE(vci.openDevice(AnyType, 0, 0), 1u);
        QCOMPARE(vci.initCan(AnyType, 0, 0, nullptr), 0u);
        QCOMPARE(vci.readCanStatus(AnyType, 0, 0, nullptr), 0u);
        QCOMPARE(vci.setReference(AnyType, 0, 0, 6, nullptr), 0u);
        QVERIFY(card(0).calls().isEmpty());
    }

    // Type 0 fails on every build; type 100 succeeds only on gannet, and then sends exactly one
    // request.
    void referenceTypes_data()
    {
        addBuildColumn();
        QTest::addColumn<uint32_t>("type");
        QTest::addColumn<uint32_t>("result");
        for (const auto &build : builds()) {
            const QByteArray name = build.first.toLatin1();
            const char *b = name.constData();
            QTest::addRow("%s type 0", b) << build.first << 0u << 0u;
            QTest::addRow("%s type 100", b) << build.first << 100u << (build.first == "gannet" ? 1u : 0u);
        }
    }

    void referenceTypes()
    {
        QFETCH(QString, build);
        QFETCH(uint32_t, type);
        QFETCH(uint32_t, result);
        select(build);
        QCOMPARE(vci.openDevice(AnyType, 0, 0), 1u);
        // Type 100 reads no data: a null pointer does.
        QCOMPARE(vci.setReference(AnyType, 0, 0, type, nullptr), result);
        // The request count equals the result, 0 or 1.
        QCOMPARE(card(0).calls().size(), int(result));
        if (result) {
            const Call sent = card(0).calls().first();
            QCOMPARE(sent.code, 0x80002024u);
            QVERIFY(sent.input.isEmpty());
            QCOMPARE(sent.outputSize, 0u);
        }
        // Index 8 is never opened, so the call fails even on gannet.
        QCOMPARE(vci.setReference(AnyType, 8, 0, type, nullptr), 0u);
    }

    // No device is opened here. readBoardInfo and readErrInfo still return 0 and overwrite the
    // 0xAA fill with zeros (80 and 8 bytes), null pointers also give 0, and getReference leaves
    // the caller's word as it was.
    void boardAndErrorInfoAreZeroed()
    {
        select("petrel");
        VciBoardInfo info;
        std::memset(&info, 0xAA, sizeof(info));
        QCOMPARE(vci.readBoardInfo(AnyType, 0, &info), 0u);
        QCOMPARE(bytesOf(&info, sizeof(info)), QByteArray(80, '\0'));
        VciErrorInfo error;
        std::memset(&error, 0xAA, sizeof(error));
        QCOMPARE(vci.readErrInfo(AnyType, 0, 0, &error), 0u);
        QCOMPARE(bytesOf(&error, sizeof(error)), QByteArray(8, '\0'));
        QCOMPARE(vci.readBoardInfo(AnyType, 0, nullptr), 0u);
        QCOMPARE(vci.readErrInfo(AnyType, 0, 0, nullptr), 0u);
        uint32_t word = 0x55;
        QCOMPARE(vci.getReference(AnyType, 0, 0, 6, &word), 0u);
        QCOMPARE(word, 0x55u);
    }

    // How a driver may complete: byte counts are tested on pending
    // requests only.
    void completion_data()
    {
        QTest::addColumn<QString>("call");
        QTest::addColumn<int>("bytes");
        QTest::addColumn<int>("pendingMs");
        QTest::addColumn<uint32_t>("error");
        QTest::addColumn<uint32_t>("result");
        QTest::newRow("transmit pending whole") << "Transmit" << 48 << 30 << 0u << 2u;
        QTest::newRow("transmit pending short") << "Transmit" << 23 << 30 << 0u << 0u;
        QTest::newRow("transmit at once short") << "Transmit" << 23 << -1 << 0u << 0u;
        QTest::newRow("transmit pending fails") << "Transmit" << 0 << 30 << ERROR_GEN_FAILURE << 0u;
        QTest::newRow("status pending 12") << "ReadCANStatus" << 12 << 30 << 0u << 1u;
        QTest::newRow("status pending 8") << "ReadCANStatus" << 8 << 30 << 0u << 0u;
        QTest::newRow("status at once 8") << "ReadCANStatus" << 8 << -1 << 0u << 1u;
        QTest::newRow("count pending 4") << "GetReceiveNum" << 4 << 30 << 0u << 7u;
        QTest::newRow("count pending 2") << "GetReceiveNum" << 2 << 30 << 0u << 0u;
        QTest::newRow("start pending") << "StartCAN" << 0 << 30 << 0u << 1u;
        QTest::newRow("start pending fails") << "StartCAN" << 0 << 30 << ERROR_GEN_FAILURE << 0u;
        // The driver carries out the receive wait and completes empty.
        QTest::newRow("receive wait times out") << "Receive" << 0 << 100 << 0u << 0u;
        QTest::newRow("receive pending frames") << "Receive" << 48 << 30 << 0u << 2u;
    }

    void completion()
    {
        QFETCH(QString, call);
        QFETCH(int, bytes);
        QFETCH(int, pendingMs);
        QFETCH(uint32_t, error);
        QFETCH(uint32_t, result);
        select("marlin");
        QCOMPARE(vci.openDevice(AnyType, 0, 0), 1u);
        // Copies the row's values into the lambda, so every request on card 0 completes the same
        // way.
        card(0).respond = [=](const Call &) { return Reply{error, bytes, le32(7), pendingMs}; };
        const size_t handles = DeviceRegistry::openHandles();
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(callChannel(call, 0, 1), result);
        // The call must wait out the pending time; the 5 ms leaves slack for timer granularity,
        // and rows with -1 meet the bound at once.
        QVERIFY(timer.elapsed() >= pendingMs - 5);
        // The completion event is closed on every path.
        QCOMPARE(DeviceRegistry::openHandles(), handles);
    }

    // Once the open card is removed, calls on it fail and closing still returns 1. The class then
    // lists only card#1, so index 1 no longer opens and index 0 opens card(1).
    void cardRemovedWhileOpen()
    {
        select("marlin");
        QCOMPARE(vci.openDevice(AnyType, 0, 0), 1u);
        QCOMPARE(vci.startCan(AnyType, 0, 0), 1u);
        DeviceRegistry::remove("\\\\?\\card#0");
        QCOMPARE(vci.startCan(AnyType, 0, 0), 0u);
        VciFrame frames[2] = {frame(1), frame(2)};
        QCOMPARE(vci.transmit(AnyType, 0, 0, frames, 2), 0u);
        QCOMPARE(vci.receive(AnyType, 0, 0, frames, 2, 10), 0u);
        QCOMPARE(vci.closeDevice(AnyType, 0), 1u);
        // card#1 is now the first card of the class.
        QCOMPARE(vci.openDevice(AnyType, 1, 0), 0u);
        QCOMPARE(vci.openDevice(AnyType, 0, 0), 1u);
        QCOMPARE(card(1).opens().size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestPciCards)
#include "tst_pcicards.moc"
