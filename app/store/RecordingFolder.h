#pragma once

#include <QString>

// Where the program keeps its recording files and history read-outs: the
// folder "recordings" beside config.txt. The one place that decides it.
class RecordingFolder
{
public:
    static QString path();
};
