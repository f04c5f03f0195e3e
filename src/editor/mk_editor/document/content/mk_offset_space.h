#pragma once

#include <QString>

// The space a position's offset counts in: the node's displayed text, or its Markdown source
// (for a block text node including its own marker, such as "## " or a list item's prefix).
enum class OffsetSpace
{
    content,
    markdown,
};

// Which of two places sharing one offset the caret belongs to (end of a line or run, or start of
// the next).
enum class MkPositionAffinity
{
    upstream,
    downstream,
};

// "OffsetSpace.content", "MkPositionAffinity.downstream", ...
QString toString(OffsetSpace space);
QString toString(MkPositionAffinity affinity);
