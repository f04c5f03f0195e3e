#pragma once

#include "editor/mk_editor/document/position/mk_document_position.h"

#include <optional>

class MkDocumentRootNode;

// A position kept by node id rather than by node object, so that it survives the replacement of
// node objects (undo steps keep their selections this way) and is looked up again on use.
class MkStoredDocumentPosition
{
public:
    MkStoredDocumentPosition(QString nodeId, qsizetype offset, OffsetSpace offsetSpace,
                             MkPositionAffinity affinity);

    static MkStoredDocumentPosition fromPosition(const DocumentPosition &position);

    const QString &nodeId() const { return m_nodeId; }
    qsizetype offset() const { return m_offset; }
    OffsetSpace offsetSpace() const { return m_offsetSpace; }
    MkPositionAffinity affinity() const { return m_affinity; }

    // A position on the live node with the stored id, or none when the tree no longer has it.
    std::optional<DocumentPosition> resolve(const MkDocumentRootNode &root) const;
    // Same node id, offset and offset space; affinity does not count.
    bool hasSameLocation(const MkStoredDocumentPosition &other) const;

private:
    QString m_nodeId;
    qsizetype m_offset;
    OffsetSpace m_offsetSpace;
    MkPositionAffinity m_affinity;
};
