#pragma once

#include <QString>

class MkNode;

// Offset rules shared by the content strategies of nodes with children. A boundary offset
// resolves into the earlier child: the end of child k wins over the start of child k + 1.
qsizetype mkChildrenContentOffsetToMarkdownOffset(const MkNode &node, qsizetype offset);
qsizetype mkChildrenMarkdownOffsetToContentOffset(const MkNode &node, qsizetype offset);
QString mkChildrenMarkdownText(const MkNode &node);
qsizetype mkChildrenMarkdownLength(const MkNode &node);
qsizetype mkChildrenContentLength(const MkNode &node);

// The Markdown offset in `node` of an offset inside its child with the id of `inlineChild`.
// With `convertContentOffset` false the clamped content offset is added unconverted (plain text).
qsizetype mkInlineContentOffsetToBlockSourceOffset(const MkNode &node, const MkNode &inlineChild,
                                                   qsizetype offset, bool convertContentOffset);
qsizetype mkInlineSourceOffsetToBlockSourceOffset(const MkNode &node, const MkNode &inlineChild,
                                                  qsizetype offset);

inline qsizetype mkClampOffset(qsizetype offset, qsizetype low, qsizetype high)
{
    return offset < low ? low : (offset > high ? high : offset);
}
