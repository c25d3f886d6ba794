// config.txt: whatever a user leaves in it, every key reads as a usable
// value, and what is written back reads the same the next time.
#include "AppConfig.h"
#include "FuzzSupport.h"

using FuzzSupport::require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzSupport::ensureApplication();
    FuzzSupport::writeFile(QStringLiteral("config.txt"), data, size);
    const AppConfig config(FuzzSupport::scratchDir());
    const bool chinese = config.isChinese();
    const QString title = config.title();
    const bool product = config.isProductMode();
    require(!title.isEmpty(), "the title is never empty");
    require(config.windowTitle().endsWith(AppConfig::Version), "the window title ends with the version");

    const AppConfig again(FuzzSupport::scratchDir());
    require(again.isChinese() == chinese && again.title() == title && again.isProductMode() == product,
            "the file written back reads the same");
    return 0;
}
