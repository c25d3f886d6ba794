#pragma once

#include <QStringList>

// The bilingual text table for texts that come from data (parameter group
// titles and item names), numbered from 1 in file order.
class Utils
{
public:
    static Utils &instance();

    void setLanguage(int language);
    int language() const { return mLanguage; }

    // Text of entry index in the current language; empty for 0 or an
    // index past the end.
    const QString &text(uint index) const;

private:
    Utils();

    QStringList mTexts[2]; // 0 English, 1 Chinese
    int mLanguage = 0;
    const QString mEmpty;
};
