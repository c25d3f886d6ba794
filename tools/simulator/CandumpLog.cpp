/*
 * Parses candump text logs into timestamped classic CAN frames. parseLine checks one line against
 * a fixed pattern and range rules. load feeds it every non-blank line, keeping accepted frames in
 * file order and a numbered reason for each rejected line.
 */
#include "CandumpLog.h"

#include <QFile>
#include <QRegularExpression>

namespace {

constexpr int StandardIdDigits = 3;
constexpr int ExtendedIdDigits = 8;
constexpr int MaxClassicPayload = 8;

} // namespace

bool CandumpLog::parseLine(const QByteArray &line, Entry *entry, QString *why)
{
    // Groups: whole seconds, exactly six digits of microseconds, interface, hex identifier, and
    // either R with an optional digit or a run of hex data whose length is checked below.
    static const QRegularExpression form(
        QStringLiteral("^\\((\\d+)\\.(\\d{6})\\)\\s+(\\S+)\\s+([0-9A-Fa-f]+)#(R\\d?|[0-9A-Fa-f]*)\\s*$"));
    const QRegularExpressionMatch match = form.match(QString::fromLatin1(line));
    if (!match.hasMatch()) {
        *why = QStringLiteral("not \"(seconds.microseconds) interface ID#DATA\"");
        return false;
    }
    const QString id = match.captured(4);
    const QString data = match.captured(5);
    if (id.size() != StandardIdDigits && id.size() != ExtendedIdDigits) {
        *why = QStringLiteral("identifier \"%1\" has neither 3 nor 8 digits").arg(id);
        return false;
    }
    const quint32 identifier = id.toUInt(nullptr, 16);
    // Three digits allow up to 0x7FF and eight digits up to 0x1FFFFFFF.
    if ((id.size() == StandardIdDigits && identifier > 0x7FF) || identifier > 0x1FFFFFFF) {
        *why = QStringLiteral("identifier %1 out of range").arg(id);
        return false;
    }
    const bool remote = data.startsWith(QLatin1Char('R'));
    if (!remote && (data.size() % 2 != 0 || data.size() / 2 > MaxClassicPayload)) {
        *why = QStringLiteral("data \"%1\" is not 0 to 8 whole bytes").arg(data);
        return false;
    }
    // "(12.000250) can0 123#0102" gives 12000250 microseconds, standard identifier 0x123 and two
    // data bytes; the interface name is not kept.
    entry->microseconds = match.captured(1).toLongLong() * 1000000 + match.captured(2).toLongLong();
    // A remote frame gets an empty payload; any digit after R is not stored.
    entry->frame = QCanBusFrame(identifier, remote ? QByteArray() : QByteArray::fromHex(data.toLatin1()));
    entry->frame.setExtendedFrameFormat(id.size() == ExtendedIdDigits);
    if (remote)
        entry->frame.setFrameType(QCanBusFrame::RemoteRequestFrame);
    return true;
}

bool CandumpLog::load(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return false;
    }
    mEntries.clear();
    mWarnings.clear();
    // Counts every line, blank ones too, so warning numbers match the file's lines.
    int number = 0;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        ++number;
        if (line.isEmpty())
            continue;
        Entry entry;
        QString why;
        if (parseLine(line, &entry, &why))
            mEntries.append(entry);
        else
            mWarnings.append(QStringLiteral("%1: %2").arg(number).arg(why));
    }
    // Returns true even when every line was rejected; the warnings tell.
    return true;
}
