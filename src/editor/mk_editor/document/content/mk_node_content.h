#pragma once

#include <QString>

class MkNode;

// The strategy that answers a node's Markdown questions: its source text and length and the
// mapping between offsets in its displayed content and in its source (UTF-16 code units).
// Markdown and plain-text notes give their nodes different strategies; the strategies hold no
// state of the node, so one instance serves every node of a kind.
class MkNodeContent
{
public:
    virtual ~MkNodeContent() = default;

    virtual QString sourceText(const MkNode &node) const = 0;
    virtual qsizetype sourceLength(const MkNode &node) const = 0;
    virtual qsizetype contentOffsetToSourceOffset(const MkNode &node, qsizetype offset) const = 0;
    virtual qsizetype sourceOffsetToContentOffset(const MkNode &node, qsizetype offset) const = 0;
    // Offsets inside one inline child (matched by id) mapped into the block's source.
    virtual qsizetype inlineContentOffsetToBlockSourceOffset(const MkNode &node,
                                                             const MkNode &inlineChild,
                                                             qsizetype offset) const = 0;
    virtual qsizetype inlineSourceOffsetToBlockSourceOffset(const MkNode &node,
                                                            const MkNode &inlineChild,
                                                            qsizetype offset) const = 0;
};
