#pragma once

#include <QSizeF>
#include <QString>

// Where an inline image's bytes come from. The value names appear in the dimension cache key.
enum class MkInlineImageSourceType
{
    network,
    fileUri,
    filePath,
    asset,
    embedded,
};

// "network", "fileUri", "filePath", "asset", "embedded".
QString toCode(MkInlineImageSourceType type);

enum class MkInlineImageFrameState
{
    loading,
    ready,
    broken,
};

// What an inline image takes at one layout width: its room in the text line (occupancy) and the
// size at which the image itself is drawn (content).
struct MkInlineImageFrameSnapshot
{
    MkInlineImageFrameState state = MkInlineImageFrameState::loading;
    QSizeF occupancySize;
    QSizeF contentSize;
};
