#pragma once

#include <QStringList>

// What is left after moving files and folders to the trash.
struct MkTrashResult
{
    // The absolute paths, in the order given, that still exist afterwards.
    QStringList remainingPaths;

    bool allMoved() const { return remainingPaths.isEmpty(); }
};
