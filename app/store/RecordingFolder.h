#pragma once

#include <QString>

// Where the program keeps its recording files and history read-outs: the
// user's recordings folder (beside config.txt in a portable folder).
class RecordingFolder
{
public:
    static QString path();
};
