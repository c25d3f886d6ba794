// Recording files as a crash, a full disk or another program may leave
// them: a sound recording of a few rows, cut short at any length and with
// any bytes overwritten. Such a file is refused with a reason or read as a
// recording whose rows add up; it never brings the program down.
#include "FuzzSupport.h"
#include "store/CellCodec.h"
#include "store/RecordingStore.h"

#include <QDir>
#include <QFile>
#include <QtEndian>


using FuzzSupport::require;

namespace {

constexpr int kValues = 4;
const QList<int> kDecimals = {1, 1, 1, 1};

// The bytes of a recording of two batteries, a few rows each, made once.
QByteArray soundRecording()
{
    const QString folder = FuzzSupport::scratchDir() + QStringLiteral("/made");
    RecordingStore store;
    require(store.create(folder, true) == RecordingStore::Status::Ok, "a recording is made");
    const CellCodec codec(kDecimals);
    QVector<RecordingStore::Row> rows;
    for (int i = 0; i < 6; ++i)
        rows.append({2461000 + i, 1000 * i, i % 2, codec.encode({-5.0, 3.3 * i, 1e9, double(i)})});
    require(store.append(rows) && store.commit(), "rows are written");
    store.setState(RecordingStore::State::Stopped);
    const QString path = store.path();
    store.close();
    QFile file(path);
    require(file.open(QIODevice::ReadOnly), "the recording reads");
    return file.readAll();
}

void checkOpened(RecordingStore &store)
{
    qint64 sum = 0;
    for (int device : store.devices())
        sum += store.rowCount(device);
    require(sum == store.rowCount(), "the rows of the batteries add up");
    // Asked for more than it counted, the file gives no row beyond them,
    // and a battery's rows are that battery's.
    const CellCodec codec(kDecimals);
    for (int device : QList<int>{-1} + store.devices()) {
        const QVector<RecordingStore::Row> rows = store.rows(device, 0, 64);
        require(rows.size() <= store.rowCount(device), "no row beyond those counted");
        for (const RecordingStore::Row &row : rows) {
            require(device < 0 || row.device == device, "a battery's rows are its own");
            require(codec.texts(row.cells).size() <= kValues, "a row gives no more texts than values");
        }
    }
}

} // namespace

// Input: 4 bytes of length to keep (taken modulo the file's size + 1), then
// patches of 3 bytes of offset and one byte of value.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzSupport::ensureApplication();
    static const QByteArray sound = soundRecording();
    if (size < 4)
        return 0;
    QByteArray bytes = sound.left(int(qFromBigEndian<quint32>(data) % quint32(sound.size() + 1)));
    for (size_t at = 4; at + 4 <= size && !bytes.isEmpty(); at += 4)
        bytes[int((quint32(data[at]) << 16 | quint32(data[at + 1]) << 8 | data[at + 2]) %
                  quint32(bytes.size()))] = char(data[at + 3]);
    const QString path =
        QDir(FuzzSupport::scratchDir()).filePath(QStringLiteral("damaged") + RecordingStore::FileSuffix);
    QFile::remove(path + QStringLiteral("-wal"));
    QFile::remove(path + QStringLiteral("-shm"));
    FuzzSupport::writeFile(QFileInfo(path).fileName(), reinterpret_cast<const uint8_t *>(bytes.constData()),
                           size_t(bytes.size()));

    const RecordingStore::Summary summary = RecordingStore::inspect(path);
    RecordingStore store;
    const RecordingStore::Status status = store.open(path);
    require((status == RecordingStore::Status::Ok) == (summary.status == RecordingStore::Status::Ok),
            "opening and inspecting agree");
    if (status == RecordingStore::Status::Ok) {
        require(summary.rows == store.rowCount(), "the summary counts the rows");
        checkOpened(store);
    } else {
        require(!store.errorText().isEmpty() || !RecordingStore::statusText(status, path).isEmpty(),
                "a refused file has a reason");
    }
    store.close();
    return 0;
}
