#pragma once

#include "editor/mk_editor/document/editing/mk_document_processor.h"

// The processor of Markdown notes. Stateless: one instance serves every Markdown document.
class MkMdDocumentProcessor : public MkDocumentProcessor
{
public:
    static const std::shared_ptr<MkMdDocumentProcessor> &shared();

    const MkDocOutline &outline() const override;
    const MkContents &contents() const override;
    const MkDocOps &ops() const override;
    std::shared_ptr<const MkEditCodec> editCodec() const override;

    // Cuts the media block off the end; the body is read in the open mode.
    MkDocumentParseResult parse(const QString &source) override;
    // Unchanged blocks as read; with assets, the media block of the assets the body still names.
    QString serialize(const MkNode &root, bool includeAssets) const override;
    void ensureNodeMaterialized(MkNode &node) const override;
    void ensureNodeShownPartMaterialized(MkNode &node) const override;
    bool isNodePartlyRead(const MkNode &node) const override;
    std::optional<std::pair<qsizetype, qsizetype>> readPartOfNode(const MkNode &node) const override;
    QList<std::shared_ptr<MkNode>> readMoreOfNode(MkNode &node,
                                                  qsizetype characters) const override;
    // Tables only: their rows and cells are most of a table-heavy note's parsed weight.
    bool canReturnNodeToPending(const MkNode &node) const override;
    bool returnNodeToPending(MkNode &node) const override;
    // The text node with the shortest span around the offset (the first visited on a tie), else
    // the first text node that starts after it.
    std::optional<MkSourceBlockPosition>
    blockPositionForSourceOffset(const MkNode &root, qsizetype offset) const override;
    std::optional<qsizetype> sourceOffsetForBlockPosition(const MkNode &root, const MkNode &node,
                                                          qsizetype offset) const override;

    // The asset ids that "mk:" references in a body name, each once, in order of appearance.
    static QList<QString> referencedAssetIds(const QString &body);
};
