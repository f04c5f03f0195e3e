/*
 * Declares the strategy for nodes of plain-text notes that have no more specific one. It answers
 * the same questions as its Markdown counterpart, so callers need not know which kind of note a
 * node belongs to.
 */
#pragma once

#include "editor/mk_editor/document/content/mk_node_content.h"

#include <memory>

// The content of a node in a plain-text note: no markup, offsets inside a leaf map one to one.
class MkRawNodeContent : public MkNodeContent
{
public:
    // Shared by every MkRawContents, as nothing in it depends on a particular note.
    static const std::shared_ptr<const MkRawNodeContent> &shared();

    QString sourceText(const MkNode &node) const override;
    qsizetype sourceLength(const MkNode &node) const override;
    qsizetype contentOffsetToSourceOffset(const MkNode &node, qsizetype offset) const override;
    qsizetype sourceOffsetToContentOffset(const MkNode &node, qsizetype offset) const override;
    qsizetype inlineContentOffsetToBlockSourceOffset(const MkNode &node,
                                                     const MkNode &inlineChild,
                                                     qsizetype offset) const override;
    qsizetype inlineSourceOffsetToBlockSourceOffset(const MkNode &node,
                                                    const MkNode &inlineChild,
                                                    qsizetype offset) const override;
};
