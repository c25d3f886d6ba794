#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

namespace FuzzSupport {

// Qt objects that need an application (settings, sockets, timers) run under
// one that lives as long as the fuzzing process.
inline void ensureApplication()
{
    static int argc = 1;
    static char name[] = "fuzz";
    static char *argv[] = {name, nullptr};
    static QCoreApplication *app = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    Q_UNUSED(app)
}

// A folder of this process for the files the parsers read.
inline QString scratchDir()
{
    static const QTemporaryDir dir;
    return dir.path();
}

inline QString writeFile(const QString &name, const uint8_t *data, size_t size)
{
    const QString path = scratchDir() + QLatin1Char('/') + name;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        std::abort();
    file.write(reinterpret_cast<const char *>(data), qint64(size));
    return path;
}

// A broken property is a finding: libFuzzer keeps the input that led here.
[[noreturn]] inline void fail(const char *property)
{
    std::fprintf(stderr, "property violated: %s\n", property);
    std::abort();
}

inline void require(bool holds, const char *property)
{
    if (!holds)
        fail(property);
}

} // namespace FuzzSupport
