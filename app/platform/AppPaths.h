#pragma once

#include <QString>

// The one place that decides where the program's files are.
//
// Two questions decide it. Shipped files (the parameter catalogue, the
// images, the adapter libraries) lie beside the executable in a portable
// folder, and in the data and library folders of an installed tree (bin/
// beside share/orvalix/). The user's own files (config.txt, logs.txt,
// recordings) stay beside the executable while that folder is writable and
// no installed tree surrounds it; otherwise they go to the user's config
// and state folders (XDG), in a sub-folder "orvalix".
class AppPaths
{
public:
    // appDir: folder of the executable; empty means the application
    // directory as Qt reports it.
    explicit AppPaths(const QString &appDir = QString());

    QString appDirectory() const { return mAppDir; }

    // The executable sits in the bin folder of an installed tree.
    bool isInstalledTree() const { return mInstalledTree; }
    // The user's files live beside the executable.
    bool isPortable() const { return mPortable; }

    // Folders for the user's files; when they lie in the user's folders
    // they are created on request, so a first start finds them.
    QString configDirectory() const;     // config.txt
    QString stateDirectory() const;      // logs.txt
    QString recordingsDirectory() const; // recordings

    // Where file dialogs start: the portable folder or the home folder.
    QString firmwareDirectory() const;
    QString exportDirectory() const;

    // Shipped files.
    QString dataDirectory() const;    // setting/, imgs/
    QString libraryDirectory() const; // adapter libraries
    QString thresholdFile() const;
    QString imageFile(const QString &name) const;

private:
    QString userFolder(const QString &base, const QString &sub = QString()) const;

    QString mAppDir;
    bool mInstalledTree = false;
    bool mPortable = true;
};
