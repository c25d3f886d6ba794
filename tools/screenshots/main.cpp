// Renders the main window's pages to PNG, in English and in Chinese, at the
// largest window size and at the size of a 1366 × 768 screen.
// Usage: orvalix-screenshots [output-dir]   (default docs/screenshots)
#include "AppConfig.h"
#include "ScreenshotSession.h"
#include "Startup.h"
#include "can/SignalValues.h"
#include "ui/MainWidger.h"

#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <initializer_list>

namespace {
const uint ShownBattery = 0;

struct Field
{
    int startBit;
    int bits;
    quint32 raw;
};

// One broadcast frame: fields placed as the catalogue reads them.
QByteArray frame(std::initializer_list<Field> fields)
{
    quint64 word = 0;
    for (const Field &field : fields) {
        const int shift = 56 - 8 * (field.startBit / 8) + field.startBit % 8;
        const quint64 mask = field.bits == 32 ? 0xFFFFFFFFull : (1ull << field.bits) - 1;
        word |= (quint64(field.raw) & mask) << shift;
    }
    QByteArray data(8, '\0');
    for (int i = 0; i < 8; ++i)
        data[i] = char(word >> (56 - 8 * i));
    return data;
}

void send(quint32 key, uint devId, const QByteArray &data)
{
    SignalValues::instance()->OnNewCanFrame(ulong(key) << 8 | devId, data, 0);
}

// A few batteries with plausible readings; battery 0 has faults.
void feed(quint8 life)
{
    for (uint devId = 0; devId < 4; ++devId) {
        const quint32 volts = 530 + devId * 3;
        const quint32 amps = devId == 2 ? 3000 : 3000 - 205 + devId * 410; // 0.1 A, offset -300 A
        const quint32 status = devId == 2 ? 0 : (amps > 3000 ? 1 : 2);
        send(0x20080, devId,
             frame({{8, 16, volts},
                    {24, 16, amps},
                    {46, 10, 765 - devId * 40},
                    {52, 10, 980},
                    {56, 2, status}}));
        send(0x20A80, devId, frame({{56, 8, life}}));
        send(0x20480, devId, frame({{16, 1, 1}, {17, 1, 1}, {18, 1, 1}, {19, 1, 0}, {20, 1, 1}}));
        send(0x20780, devId, frame({{0, 8, 40 + 31}, {8, 8, 3}, {16, 8, 40 + 24}, {24, 8, 6}}));
        send(0x20980, devId, frame({{8, 16, 3342}, {16, 8, 12}, {32, 16, 3298}, {40, 8, 5}, {56, 16, 44}}));
        send(0x20E80, devId, frame({{56, 32, 12345678 + devId * 1000000}}));
        send(0x30080, devId,
             frame({{0, 8, 68},
                    {8, 8, 69},
                    {16, 8, 71},
                    {24, 8, 70},
                    {32, 8, 66},
                    {40, 8, 67},
                    {48, 8, 65},
                    {56, 8, 64}}));
        for (quint32 k = 0; k < 4; ++k)
            send(0x40080 + 0x100 * k, devId,
                 frame({{8, 16, 3310 + k * 7},
                        {24, 16, 3298 + k * 11},
                        {40, 16, 3342 - k * 5},
                        {56, 16, 3320}}));
    }
    // Battery 0: a cell over-voltage protection, a wire break and an
    // over-current alarm.
    send(0x20180, ShownBattery, frame({{20, 2, 2}, {2, 2, 1}}));
    send(0x20280, ShownBattery, frame({{34, 1, 1}}));
}

void writeConfig(const QString &dir, const QString &language)
{
    QSettings settings(dir + QStringLiteral("/config.txt"), QSettings::IniFormat);
    settings.setValue(QStringLiteral("language"), language);
    settings.setValue(QStringLiteral("product"), QStringLiteral("1"));
}
} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    Startup::installFontSubstitutes();
    const QDir outputDir(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("docs/screenshots"));
    if (!outputDir.exists() && !QDir().mkpath(outputDir.path()))
        return 1;

    QTemporaryDir configDir;
    Startup startup(app, configDir.path());
    startup.installStyleSheet();

    // Both windows exist before the first frame, so that their top bars hear
    // the batteries come. English first: the Chinese translation, once
    // installed, stays. The windows are kept to the end: destroying a main
    // window ends the process.
    QList<QPair<QString, MainWidger *>> windows;
    for (const char *language : {"en", "cn"}) {
        writeConfig(configDir.path(), QLatin1String(language) == QLatin1String("cn") ? "1" : "0");
        startup.chooseLanguage();
        windows << qMakePair(QLatin1String(language), new MainWidger(AppConfig(configDir.path())));
    }

    quint8 life = 0;
    feed(life);
    QTimer lifeTimer;
    QObject::connect(&lifeTimer, &QTimer::timeout, [&life] { feed(++life); });
    lifeTimer.start(500);

    bool ok = true;
    for (const auto &window : windows) {
        ok = ScreenshotSession(window.first, outputDir).shootAll(*window.second, ShownBattery) && ok;
        window.second->hide();
    }
    return ok ? 0 : 1;
}
