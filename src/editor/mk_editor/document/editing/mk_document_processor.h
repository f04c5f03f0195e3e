#pragma once

#include "editor/mk_editor/document/markdown/mk_document_parse_result.h"
#include "editor/mk_editor/document/markdown/mk_source_block_position.h"

#include <QList>

#include <memory>
#include <optional>
#include <utility>

class MkContents;
class MkDocOps;
class MkDocOutline;
class MkEditCodec;

// Everything that depends on a note's kind (Markdown or plain text): reading its text into top
// blocks and assets, writing a tree back, materialising lazy blocks, mapping between offsets in
// the text and places in the tree, and the kind's content strategies, outline, structural edit
// operations and edit codec.
class MkDocumentProcessor
{
public:
    virtual ~MkDocumentProcessor() = default;

    virtual const MkDocOutline &outline() const = 0;
    virtual const MkContents &contents() const = 0;
    virtual const MkDocOps &ops() const = 0;
    virtual std::shared_ptr<const MkEditCodec> editCodec() const = 0;

    // May adopt what it learns from the text (a plain-text note's line ending).
    virtual MkDocumentParseResult parse(const QString &source) = 0;
    virtual QString serialize(const MkNode &root, bool includeAssets) const = 0;
    virtual void ensureNodeMaterialized(MkNode &node) const = 0;
    // For a block about to be shown: the kind may read a long block only as far as a few
    // screens, leaving the rest pending (isNodePartlyRead) until readMoreOfNode or
    // ensureNodeMaterialized reads it.
    virtual void ensureNodeShownPartMaterialized(MkNode &node) const
    {
        ensureNodeMaterialized(node);
    }
    virtual bool isNodePartlyRead(const MkNode &) const { return false; }
    // How much of a partly read block's source is read, and its length.
    virtual std::optional<std::pair<qsizetype, qsizetype>> readPartOfNode(const MkNode &) const
    {
        return std::nullopt;
    }
    // Reads a partly read block on to about `characters` of its source; the child nodes it
    // appended silently.
    virtual QList<std::shared_ptr<MkNode>> readMoreOfNode(MkNode &, qsizetype) const { return {}; }
    // Undoes ensureNodeMaterialized for a block the kind can read again exactly as it was, when
    // it was never modified; false, changing nothing, otherwise. Callers make sure that nothing
    // holds the dropped children.
    virtual bool canReturnNodeToPending(const MkNode &) const { return false; }
    virtual bool returnNodeToPending(MkNode &) const { return false; }
    // An offset into the text that serialize writes; none when no text node can be found.
    virtual std::optional<MkSourceBlockPosition>
    blockPositionForSourceOffset(const MkNode &root, qsizetype offset) const = 0;
    // None when the node has no place in the written text.
    virtual std::optional<qsizetype> sourceOffsetForBlockPosition(const MkNode &root,
                                                                  const MkNode &node,
                                                                  qsizetype offset) const = 0;
};
