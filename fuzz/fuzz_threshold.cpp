// The threshold catalogue: any file loads as whole items or stops at the
// first malformed line, with every item taken from its own line.
#include "FuzzSupport.h"
#include "can/ThresholdSetting.h"

using FuzzSupport::require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzSupport::ensureApplication();
    const QString path = FuzzSupport::writeFile(QStringLiteral("threshold.cfg"), data, size);
    ThresholdSetting setting;
    const int result = setting.loadSetting(path);
    require(result == ThresholdSetting::Loaded || result == ThresholdSetting::MalformedLine,
            "a readable file loads or stops at a malformed line");

    // The lines up to the first empty one, read as the catalogue reads them;
    // compared for plain text, where line ends and decoding are unambiguous.
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == '\r' || data[i] == 0 || data[i] > 0x7E)
            return 0;
    }
    const QString text = QString::fromLatin1(reinterpret_cast<const char *>(data), int(size));
    QStringList lines;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty())
            break;
        lines << trimmed;
    }
    const auto &items = setting.items();
    require(items.size() <= lines.size(), "no more items than lines");
    for (int i = 0; i < items.size(); ++i) {
        const QStringList fields = lines.at(i).split(QLatin1Char(','));
        require(fields.size() == ThresholdSetting::FieldCount, "an item comes from a line of nine fields");
        require(items.at(i).unit == fields.at(5).trimmed(), "the unit is the sixth field as written");
    }
    if (result == ThresholdSetting::Loaded)
        require(items.size() == lines.size(), "a loaded file keeps every line");
    return 0;
}
