#pragma once

#include "can/VciFunctions.h"

#include <QLibrary>
#include <QString>

// Loads an adapter library by name and resolves its VCI functions.
// The library is the platform's default (kestrel on Windows, busbridge
// elsewhere) unless the environment variable ORVALIX_VCI names
// another one: a plain name is looked up in the application directory, a
// name with a folder is taken as a path. The library stays loaded for the
// rest of the process.
class VciLibrary
{
public:
    static QString defaultName();
    // The library chosen by ORVALIX_VCI, or the default.
    static QString configuredName();

    // appDir empty: the application directory.
    explicit VciLibrary(const QString &name = configuredName(), const QString &appDir = QString());

    // Loads and resolves once; on failure logs one line and returns false.
    bool load();
    bool isLoaded() const { return mLoaded; }
    const VciFunctions &functions() const { return mFunctions; }
    QString fileName() const { return mLibrary.fileName(); }

private:
    bool resolveAll();

    QLibrary mLibrary;
    VciFunctions mFunctions;
    bool mLoaded = false;
    bool mTried = false;
};
