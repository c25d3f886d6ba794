/*
 * Streams decoded battery broadcasts to stdout until the duration ends. run checks every option
 * before it touches the bus, opens stdout as a QFile, opens the bus session and builds one
 * LiveValues filtered by the chosen battery and signal sets. In table format, a handler on the
 * device's newFrames decodes each frame and notes which batteries yielded values, while a
 * one-second timer redraws the table from LiveValues. In csv and jsonl formats, a LineWriter turns
 * each frame batch straight into lines. Both paths take the battery number from the low byte of
 * the frame id.
 */
#include "WatchCommand.h"

#include "BusSession.h"
#include "CliArguments.h"
#include "LiveValues.h"

#include "can/CanDevice.h"
#include "can/CanService.h"
#include "can/SignalCatalogue.h"
#include "can/SignalNames.h"

#include <QDateTime>
#include <QFile>
#include <QTimer>
#include <limits>
#include <map>

namespace {

enum class Format
{
    Table,
    Csv,
    Jsonl
};

constexpr int TableRefreshMs = 1000;

// What the live table shows when no --signal is given.
const int TableSignals[] = {0, 1, 2, 3, 5, 63, 64, 66, 69, 71};

// Collects every --signal index in the order given. Each value may hold a comma list and empty
// pieces are dropped, so "--signal 3,,64" gives [3, 64]. A piece that parses as a number is used
// as is; otherwise it is looked up as a trimmed name. Duplicates stay, and the first piece out of
// range ends parsing with the error set.
bool readSignals(const QCommandLineParser &parser, QList<int> *indexes, QString *error)
{
    for (const QString &value : parser.values("signal"))
        for (const QString &name : value.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            bool numeric = false;
            const int number = name.toInt(&numeric);
            const int index = numeric ? number : SignalNames::index(name.trimmed());
            if (index < 0 || index >= SignalCatalogue::SignalCount) {
                *error = QStringLiteral("unknown signal \"%1\" (a name as in the DBC file, or 0 to 209)")
                             .arg(name);
                return false;
            }
            indexes->append(index);
        }
    return true;
}

// --json wins over --format, so "--json --format csv" still yields jsonl. An empty --format means
// table when stdout is a terminal and jsonl otherwise. Any other text is a usage error.
bool readFormat(const QCommandLineParser &parser, bool terminal, bool json, Format *format, QString *error)
{
    const QString text = parser.value("format");
    if (json || text == QLatin1String("jsonl"))
        *format = Format::Jsonl;
    else if (text == QLatin1String("csv"))
        *format = Format::Csv;
    else if (text == QLatin1String("table") || (text.isEmpty() && terminal))
        *format = Format::Table;
    else if (text.isEmpty())
        *format = Format::Jsonl;
    else {
        *error = QStringLiteral("--format is table, csv or jsonl, not \"%1\"").arg(text);
        return false;
    }
    return true;
}

// Gives wall-clock seconds with three decimals; the millisecond remainder is zero-padded, so 5007
// ms becomes "5.007".
QByteArray timeText()
{
    const qint64 ms = QDateTime::currentMSecsSinceEpoch();
    return QByteArray::number(ms / 1000) + '.' + QByteArray::number(ms % 1000).rightJustified(3, '0');
}

// Lines written as they come: one JSON object per frame, or one CSV row
// per value.
class LineWriter
{
public:
    // Every signal name is converted once up front, so write only indexes the list. The CSV header
    // is written here, before any frame.
    LineWriter(Format format, QFile *out) : mFormat(format), mOut(out)
    {
        for (int i = 0; i < SignalCatalogue::SignalCount; ++i)
            mNames.append(SignalNames::name(i).toLatin1());
        if (mFormat == Format::Csv)
            mOut->write("time,battery,signal,value\n");
    }

    // The whole batch gets one timestamp and goes out in a single flushed write, so a reader at a
    // pipe sees each batch at once. Frames that decode to nothing are skipped. The battery is the
    // id's low byte, so id 0x1A5 gives 165. A jsonl line looks like
    // {"time":5.007,"battery":165,"values":{"A":1}}, with each value's text written unquoted.
    void write(const CanFrameBatch &frames, LiveValues &live)
    {
        QByteArray text;
        const QByteArray time = timeText();
        for (const CanFrame &frame : frames) {
            const QVector<LiveValues::Value> values = live.decode(frame);
            if (values.isEmpty())
                continue;
            const QByteArray battery = QByteArray::number(frame.id & 0xFF);
            if (mFormat == Format::Csv) {
                for (const LiveValues::Value &value : values)
                    text += time + ',' + battery + ',' + mNames.at(value.signal) + ',' + value.text + '\n';
                continue;
            }
            text += "{\"time\":" + time + ",\"battery\":" + battery + ",\"values\":{";
            for (int i = 0; i < values.size(); ++i)
                text += (i ? ",\"" : "\"") + mNames.at(values.at(i).signal) + "\":" + values.at(i).text;
            text += "}}\n";
        }
        mOut->write(text);
        mOut->flush();
    }

private:
    Format mFormat;
    QFile *mOut;
    QVector<QByteArray> mNames;
};

// The latest values of each battery heard, redrawn in place on a terminal.
void drawTable(QFile *out, const LiveValues &live, const QSet<int> &heard, const QList<int> &shown,
               bool terminal)
{
    // On a terminal, the escape codes move the cursor home and clear the screen, so each redraw
    // replaces the last. Elsewhere, snapshots follow one another, separated by a blank line. A
    // negative arg width left-aligns the 24-character name column.
    QString text = terminal ? QStringLiteral("\x1b[H\x1b[2J") : QString();
    text += QStringLiteral("%1").arg("BATTERY", -24);
    // Copying into an ordered map sorts the batteries ascending, which keeps the column order
    // stable from one redraw to the next.
    std::map<int, bool> batteries;
    for (int battery : heard)
        batteries[battery] = true;
    for (const auto &battery : batteries)
        text += QStringLiteral("%1").arg(battery.first, 10);
    text += QLatin1Char('\n');
    for (int signal : shown) {
        text += QStringLiteral("%1").arg(SignalNames::name(signal), -24);
        for (const auto &battery : batteries)
            text += QStringLiteral("%1").arg(QString::fromLatin1(live.text(battery.first, signal)), 10);
        text += QLatin1Char('\n');
    }
    if (!terminal)
        text += QLatin1Char('\n');
    out->write(text.toUtf8());
    out->flush();
}

} // namespace

QString WatchCommand::description() const
{
    return QStringLiteral(
        "  Decodes the batteries' broadcasts with the program's signal catalogue and prints the values as\n"
        "  they arrive: a live table on a terminal, otherwise one JSON object per frame (jsonl: time in\n"
        "  seconds since 1970, battery, values by signal name) or CSV rows (time,battery,signal,value).\n"
        "  --battery and --signal (names as in the DBC file, or numbers 0 to 209) narrow the output; both\n"
        "  may be repeated or take comma-separated lists. Sends nothing. Runs for --duration seconds or\n"
        "  until Ctrl-C. --json means --format jsonl.");
}

void WatchCommand::addOptions(QCommandLineParser &parser) const
{
    parser.addOption({"battery", "Only this battery (repeatable).", "N"});
    parser.addOption({"signal", "Only this signal (repeatable).", "NAME"});
    parser.addOption({"format", "table, csv or jsonl (default: table on a terminal, else jsonl).", "FORMAT"});
    parser.addOption({"duration", "Stop after this many seconds (default: until Ctrl-C).", "S"});
}

int WatchCommand::run(const QCommandLineParser &parser, CliContext &context) const
{
    CliOutput &output = context.output;
    QList<int> batteries;
    QList<int> signalIndexes;
    Format format = Format::Jsonl;
    // With no --duration, the limit is the largest int of milliseconds, about 24.8 days.
    int durationMs = std::numeric_limits<int>::max();
    QString error;
    if (!CliArguments::batteries(parser, &batteries, &error) ||
        !readSignals(parser, &signalIndexes, &error) ||
        !readFormat(parser, output.stdoutIsTerminal(), context.json, &format, &error) ||
        !CliArguments::seconds(parser, "duration", &durationMs, &error))
        return output.usage(error);
    QFile out;
    if (!out.open(stdout, QIODevice::WriteOnly))
        return output.fail(QStringLiteral("cannot write to stdout"));

    BusSession bus(context.bus, output);
    if (!bus.open())
        return CliOutput::Failed;
    bus.stopDecoding();
    const QSet<int> batterySet(batteries.begin(), batteries.end());
    LiveValues live(batterySet, QSet<int>(signalIndexes.begin(), signalIndexes.end()));
    QSet<int> heard;
    QTimer redraw;
    if (format == Format::Table) {
        // An empty --signal list falls back to the TableSignals rows; duplicate signals give
        // duplicate rows.
        QList<int> shown = signalIndexes;
        if (shown.isEmpty())
            shown = QList<int>(std::begin(TableSignals), std::end(TableSignals));
        QObject::connect(bus.service().device(), &CanDevice::newFrames, &bus.service(),
                         [&](const CanFrameBatch &frames) {
                             for (const CanFrame &frame : frames)
                                 if (!live.decode(frame).isEmpty())
                                     heard.insert(int(frame.id & 0xFF));
                         });
        QObject::connect(&redraw, &QTimer::timeout,
                         [&, shown] { drawTable(&out, live, heard, shown, output.stdoutIsTerminal()); });
        redraw.start(TableRefreshMs);
    }
    LineWriter lines(format, &out);
    if (format != Format::Table)
        QObject::connect(bus.service().device(), &CanDevice::newFrames, &bus.service(),
                         [&](const CanFrameBatch &frames) { lines.write(frames, live); });
    // The condition never holds, so only waitUntil's own limit, here the duration, ends the wait.
    BusSession::waitUntil([] { return false; }, durationMs);
    return CliOutput::Success;
}
