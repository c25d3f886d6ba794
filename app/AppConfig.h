#pragma once

#include <QString>
#include <functional>

// config.txt (INI) in the application directory. Every reader opens the
// file itself, reads one key and writes the normalised value back at once
// when the key is missing or not recognised, so the file ends up complete.
class AppConfig
{
public:
    static const QString Version;
    static const QString DefaultTitle;

    // dir: folder holding config.txt; empty means the one AppPaths names.
    explicit AppConfig(const QString &dir = QString());

    QString filePath() const { return mFilePath; }

    // The value of key if recognised, otherwise normalised (which is then
    // written to the file).
    QString readKey(const QString &key, const std::function<bool(const QString &)> &recognised,
                    const QString &normalised) const;

    // Stores a key chosen by the user (the chart choices).
    void writeKey(const QString &key, const QString &value) const;

    bool isChinese() const;     // "language" = "1"
    QString title() const;      // "title", non-empty
    bool isProductMode() const; // "product" = "1"

    // "title" followed by the program version, as the window shows it.
    QString windowTitle() const;

private:
    QString mFilePath;
};
