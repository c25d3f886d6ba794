/*
 * Finds the adapter library, loads it, and resolves its VCI entry points into a VciFunctions
 * table. The load is tried only once. A library that lacks any required function counts as not
 * loaded, and its table is cleared, so callers see either every required pointer set or none.
 */
#include "can/VciLibrary.h"

#include "logging/Log.h"
#include "platform/AppPaths.h"
#include "platform/DefaultAdapter.h"

#include <QDir>
#include <QStringList>

namespace {

QString libraryPath(const QString &name, const QString &appDir)
{
    // A name containing either kind of separator is used as given. A plain name such as "vci.dll"
    // is looked up in the library directory under appDir.
    if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')))
        return name;
    return QDir(AppPaths(appDir).libraryDirectory()).filePath(name);
}

// CanDevice needs nine of the functions; the other five are optional,
// because not every adapter library exports them (kestrel has no
// VCI_GetReference).
enum class Need
{
    Required,
    Optional
};

template <typename Fn>
void resolve(QLibrary &library, const char *symbol, Fn &slot, Need need, QStringList &missing)
{
    // A missing optional symbol leaves its slot null, so callers must check it before calling.
    slot = reinterpret_cast<Fn>(library.resolve(symbol));
    if (!slot && need == Need::Required)
        missing << QString::fromLatin1(symbol);
}

} // namespace

QString VciLibrary::defaultName()
{
    return Platform::defaultAdapterLibrary();
}

QString VciLibrary::configuredName()
{
    // An unset or whitespace-only variable falls back to the platform default.
    const QString chosen = qEnvironmentVariable("ORVALIX_VCI").trimmed();
    return chosen.isEmpty() ? defaultName() : chosen;
}

VciLibrary::VciLibrary(const QString &name, const QString &appDir) : mLibrary(libraryPath(name, appDir)) {}

bool VciLibrary::load()
{
    // Later calls return the first result and never retry, even after a failure.
    if (mTried)
        return mLoaded;
    mTried = true;
    if (!mLibrary.load()) {
        LOG_ERROR().noquote() << "VciLibrary::load: cannot load adapter library" << mLibrary.fileName() + ":"
                              << mLibrary.errorString();
        return false;
    }
    // If resolution fails, the library file stays loaded but mLoaded stays false.
    mLoaded = resolveAll();
    return mLoaded;
}

bool VciLibrary::resolveAll()
{
    QStringList missing;
    resolve(mLibrary, "VCI_OpenDevice", mFunctions.openDevice, Need::Required, missing);
    resolve(mLibrary, "VCI_CloseDevice", mFunctions.closeDevice, Need::Required, missing);
    resolve(mLibrary, "VCI_InitCAN", mFunctions.initCan, Need::Required, missing);
    resolve(mLibrary, "VCI_ReadBoardInfo", mFunctions.readBoardInfo, Need::Optional, missing);
    resolve(mLibrary, "VCI_ReadErrInfo", mFunctions.readErrInfo, Need::Required, missing);
    resolve(mLibrary, "VCI_ReadCANStatus", mFunctions.readCanStatus, Need::Optional, missing);
    resolve(mLibrary, "VCI_GetReference", mFunctions.getReference, Need::Optional, missing);
    resolve(mLibrary, "VCI_SetReference", mFunctions.setReference, Need::Required, missing);
    resolve(mLibrary, "VCI_GetReceiveNum", mFunctions.getReceiveNum, Need::Optional, missing);
    resolve(mLibrary, "VCI_ClearBuffer", mFunctions.clearBuffer, Need::Required, missing);
    resolve(mLibrary, "VCI_StartCAN", mFunctions.startCan, Need::Required, missing);
    resolve(mLibrary, "VCI_ResetCAN", mFunctions.resetCan, Need::Optional, missing);
    resolve(mLibrary, "VCI_Transmit", mFunctions.transmit, Need::Required, missing);
    resolve(mLibrary, "VCI_Receive", mFunctions.receive, Need::Required, missing);
    if (missing.isEmpty())
        return true;
    LOG_ERROR().noquote() << "VciLibrary::load: adapter library" << mLibrary.fileName() << "lacks"
                          << missing.join(QStringLiteral(", ")) + ".";
    // This clears any pointers already resolved, so a failed library exposes none of them.
    mFunctions = VciFunctions();
    return false;
}
