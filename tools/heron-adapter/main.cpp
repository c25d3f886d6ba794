// orvalix-heron-adapter: plays the firmware of one or more eight-channel
// USB adapters for the heron library, each channel on a Qt CAN bus.
#include "HeronFirmware.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <cstdio>
#include <memory>
#include <unistd.h>
#include <vector>

namespace {

// The folder comes from ORVALIX_HERON_SOCKETS when that is set, else a subfolder of
// XDG_RUNTIME_DIR, else a /tmp folder named with the user id, which keeps different users' sockets
// apart.
QString defaultFolder()
{
    const QByteArray chosen = qgetenv("ORVALIX_HERON_SOCKETS");
    if (!chosen.isEmpty())
        return QString::fromLocal8Bit(chosen);
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty())
        return QString::fromLocal8Bit(runtime) + QStringLiteral("/orvalix-heron");
    return QStringLiteral("/tmp/orvalix-heron-%1").arg(getuid());
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationVersion(QStringLiteral(ORVALIX_VERSION));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Plays the USB adapters of the heron library. Each adapter's channel C of adapter D is the "
        "Qt CAN bus that busbridge.ini names for device D, channel C (Qt's virtual bus by default)."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption adapters(QStringLiteral("adapters"),
                                      QStringLiteral("Adapters 0 to N-1 (default 1)."), QStringLiteral("N"),
                                      QStringLiteral("1"));
    const QCommandLineOption folder(
        QStringLiteral("sockets"),
        QStringLiteral("Folder of the pipe sockets (default %1).").arg(defaultFolder()),
        QStringLiteral("folder"), defaultFolder());
    const QCommandLineOption badXor(QStringLiteral("bad-xor"),
                                    QStringLiteral("Replies with a wrong checksum."));
    const QCommandLineOption wrongLength(QStringLiteral("wrong-length"),
                                         QStringLiteral("Replies one byte longer than they say."));
    const QCommandLineOption noReply(QStringLiteral("no-reply"),
                                     QStringLiteral("Leaves commands unanswered."));
    const QCommandLineOption faultCode(QStringLiteral("fault-code"),
                                       QStringLiteral("Reply faults hit only this command code (hex)."),
                                       QStringLiteral("code"));
    const QCommandLineOption unplugAfter(QStringLiteral("unplug-after"),
                                         QStringLiteral("Closes the pipes this long after the first open."),
                                         QStringLiteral("ms"));
    const QCommandLineOption statusBurst(
        QStringLiteral("status-burst"),
        QStringLiteral("Sends this many status records when a channel starts."), QStringLiteral("count"));
    const QCommandLineOption flush(
        QStringLiteral("flush-ms"),
        QStringLiteral("Gathers received frames into one transfer for up to this long "
                       "(default 1; 0 sends every frame at once)."),
        QStringLiteral("ms"), QStringLiteral("1"));
    parser.addOptions(
        {adapters, folder, badXor, wrongLength, noReply, faultCode, unplugAfter, statusBurst, flush});
    parser.process(app);

    FirmwareFaults faults;
    faults.badXor = parser.isSet(badXor);
    faults.wrongLength = parser.isSet(wrongLength);
    faults.noReply = parser.isSet(noReply);
    // The code is read as hex, so "24" gives 0x24. Text that is not hex reads as 0 and so targets
    // code 0.
    faults.faultCode = parser.isSet(faultCode) ? parser.value(faultCode).toInt(nullptr, 16) : -1;
    faults.unplugAfterMs = parser.isSet(unplugAfter) ? parser.value(unplugAfter).toInt() : -1;
    // An unset --status-burst has an empty value, which reads as 0 and turns the burst off.
    // Likewise, unparsable --unplug-after text reads as 0, which unplugs right after the first
    // open.
    faults.statusBurst = parser.value(statusBurst).toInt();
    // The count is clamped to 1 through 8: 20 gives 8, and text that is not a number reads as 0
    // and gives 1.
    const int count = qBound(1, parser.value(adapters).toInt(), 8);
    TransferTiming timing;
    // Unparsable --flush-ms text reads as 0, which sends every frame in a transfer of its own.
    timing.flushMs = parser.value(flush).toInt();

    std::vector<std::unique_ptr<HeronFirmware>> firmware;
    // Every adapter shares the folder, faults and timing and differs only in its index. The first
    // that cannot listen ends the program with status 1, and the unique_ptrs then destroy those
    // already made, which closes their sockets.
    for (int index = 0; index < count; ++index) {
        firmware.push_back(
            std::make_unique<HeronFirmware>(uint32_t(index), parser.value(folder), faults, timing));
        if (!firmware.back()->listen()) {
            std::fprintf(stderr, "orvalix-heron-adapter: %s\n", qPrintable(firmware.back()->errorText()));
            return 1;
        }
    }
    std::printf("orvalix-heron-adapter: %d adapter(s) ready in %s\n", count,
                qPrintable(parser.value(folder)));
    // Flushing makes the ready line appear at once even when stdout is a pipe, where it would
    // otherwise sit in the buffer.
    std::fflush(stdout);
    return app.exec();
}
