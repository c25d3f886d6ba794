/*
 * Loads a two-language text table from a CSV resource once, inside a singleton, and answers
 * lookups by 1-based index in the language set last.
 */
#include "Utils.h"

#include <QFile>
#include <QTextStream>

Utils &Utils::instance()
{
    // Allocated once and never deleted, so references returned by text() stay valid until exit.
    static Utils *const utils = new Utils;
    return *utils;
}

Utils::Utils()
{
    QFile file(QStringLiteral(":/resource/language/language.csv"));
    if (!file.open(QIODevice::ReadOnly))
        return;
    QTextStream stream(&file);
    stream.setCodec("GB2312");
    stream.readLine(); // header
    while (!stream.atEnd()) {
        const QStringList fields = stream.readLine().split(QLatin1Char(','));
        // A short row is skipped without a placeholder, so every later entry moves down by one
        // number.
        if (fields.size() < 3)
            continue;
        mTexts[0].append(fields.at(2));
        // Column 2 feeds English and column 1 Chinese.
        mTexts[1].append(fields.at(1));
    }
}

void Utils::setLanguage(int language)
{
    mLanguage = language == 1 ? 1 : 0;
}

const QString &Utils::text(uint index) const
{
    const QStringList &texts = mTexts[mLanguage];
    // Entry 3 reads texts.at(2); index 0 and anything past the size give the shared empty string.
    if (index == 0 || index > uint(texts.size()))
        return mEmpty;
    return texts.at(int(index - 1));
}
