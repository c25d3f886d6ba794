// Parameter profile files: a document is either refused as a whole, with
// the fields left as they were, or it covers the catalogue item by item in
// its order and survives being written and read again.
#include "FuzzSupport.h"
#include "can/ThresholdSetting.h"
#include "profiles/ParameterProfile.h"

using FuzzSupport::require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzSupport::ensureApplication();
    static const QList<ThresholdSettingItem> catalogue = [] {
        ThresholdSetting setting;
        require(setting.loadSetting(QStringLiteral(THRESHOLD_CFG)) == ThresholdSetting::Loaded,
                "the catalogue loads");
        return setting.items();
    }();
    static const QList<ThresholdSettingItem> covered = ParameterProfile::profileItems(catalogue);

    const QByteArray json(reinterpret_cast<const char *>(data), int(size));
    ParameterProfile profile;
    QString error;
    if (!ParameterProfile::fromJson(json, catalogue, profile, error)) {
        require(profile.isEmpty() && !error.isEmpty(), "a refused file changes nothing and says why");
        return 0;
    }
    require(profile.items().size() == covered.size(), "a profile covers the whole catalogue");
    for (int i = 0; i < covered.size(); ++i) {
        require(profile.items().at(i).index == covered.at(i).parameterIndex, "items in catalogue order");
        require(profile.items().at(i).unit == covered.at(i).unit, "each item has its catalogue unit");
    }
    ParameterProfile again;
    require(ParameterProfile::fromJson(profile.toJson(), catalogue, again, error), "a written profile reads");
    for (int i = 0; i < covered.size(); ++i)
        require(again.items().at(i).value == profile.items().at(i).value, "values survive a round trip");
    return 0;
}
