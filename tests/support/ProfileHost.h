#pragma once

// What the profile suites share: the values simulated batteries start with,
// and the program's side of a private virtual bus (the busbridge adapter
// library, the signal catalogue and the CAN service over the catalogue).

#include "can/CanService.h"
#include "can/SignalValues.h"
#include "can/ThresholdSettingItem.h"
#include "can/VciLibrary.h"

#include <QDir>
#include <QHash>
#include <memory>

namespace ProfileHost {

// Each item's default as the battery holds it on the bus, by index.
inline QHash<quint8, quint32> startValues(const QList<ThresholdSettingItem> &items)
{
    QHash<quint8, quint32> values;
    for (const ThresholdSettingItem &item : items)
        values.insert(quint8(item.parameterIndex), quint32(item.defaultValue) + item.offset);
    return values;
}

class Host
{
public:
    Host() = default;
    Host(const Host &) = delete;
    Host &operator=(const Host &) = delete;
    ~Host()
    {
        if (service)
            service->closeService();
    }

    // busbridge from binDir, on the bus it was pointed at; false on failure.
    bool open(const QString &binDir, const QString &catalogue)
    {
        library = std::make_unique<VciLibrary>(QDir(binDir).filePath(QStringLiteral("busbridge")));
        if (!library->load())
            return false;
        values = std::make_unique<SignalValues>();
        service = std::make_unique<CanService>(library->functions(), values.get());
        return service->thresholdSetting().loadSetting(catalogue) == 0 &&
               service->initService(4, 0, true, 0, 250) == 0;
    }

    std::unique_ptr<VciLibrary> library;
    std::unique_ptr<SignalValues> values;
    std::unique_ptr<CanService> service;
};

} // namespace ProfileHost
