// busbridge.ini: any file gives every channel a plugin and an interface, and
// the name handed to the plugin never keeps a host the virtual bus refuses.
#include "BridgeConfig.h"
#include "FuzzSupport.h"

#include <QUrl>

using FuzzSupport::require;

// Each input is written over busbridge.ini, then the targets of channels 0 and 1 on devices 0, 1
// and 7 are checked.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzSupport::ensureApplication();
    // The static initializer runs qputenv only on the first input, naming the scratch file as the
    // bridge configuration path for the whole process.
    static const bool configured = qputenv(
        "ORVALIX_BUSBRIDGE_CONFIG", (FuzzSupport::scratchDir() + QStringLiteral("/busbridge.ini")).toUtf8());
    Q_UNUSED(configured)
    FuzzSupport::writeFile(QStringLiteral("busbridge.ini"), data, size);
    for (uint32_t device : {0u, 1u, 7u}) {
        for (uint32_t channel : {0u, 1u}) {
            const ChannelTarget target = BridgeConfig::target(device, channel);
            require(!target.plugin.isEmpty() && !target.interfaceName.isEmpty(),
                    "a channel always has a target");
            require(target.plugin == target.plugin.trimmed(), "values are trimmed");
            const QString name = BridgeConfig::pluginInterface(target);
            const QUrl url(target.interfaceName);
            // The address property is checked only for a virtualcan target whose interface parses
            // as a tcp URL with host localhost; other targets get only the non-empty and trimmed
            // checks.
            if (target.plugin == QLatin1String("virtualcan") && url.isValid() &&
                url.scheme() == QLatin1String("tcp") && url.host() == QLatin1String("localhost"))
                require(QUrl(name).host() == QLatin1String("127.0.0.1"),
                        "the virtual bus gets an address, not localhost");
        }
    }
    return 0;
}
