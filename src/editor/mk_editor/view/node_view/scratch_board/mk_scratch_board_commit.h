#pragma once

#include <QString>

// One finished edit of a scratch board, as its code block turns it into an editing command: the
// new body (always naming the asset), the asset's id and the asset's text.
struct ScratchBoardCommit
{
    QString jsonText;
    QString assetId;
    QString assetJsonText;

    bool operator==(const ScratchBoardCommit &) const = default;
};
