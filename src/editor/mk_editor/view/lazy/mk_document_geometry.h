#pragma once

#include "editor/mk_editor/document/model/mk_node_id_hash.h"
#include "editor/mk_editor/view/lazy/mk_section_geometry.h"
#include "editor/mk_editor/view/lazy/mk_section_prefix_index.h"

#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

class MkOrderedIdSet;

// Where a top block sits: the key of its section, which stays while the section's entry is
// rebuilt. `indexHint` is where the block stood when recorded: blocks inserted or removed before
// it since shift it, so a replaced section touches only the locations of the blocks that came or
// went, and the search for the block (by its id, the location's key) starts there. Eight bytes,
// as one is kept for every block of a huge note.
struct MkBlockGeometryLocation
{
    quint32 section = 0;
    quint32 indexHint = 0;
};

// The vertical geometry of a document under its scope: one section geometry per section of the
// scoped topology, in order, with a prefix index over their heights and every block's location.
class MkDocumentGeometry
{
public:
    using HeightOf = std::function<double(const MkNode &block)>;
    using BlockVisitor = std::function<void(const MkNode::Ptr &block, double top, double bottom)>;

    // Heights from `heightOf`; sections without blocks are left out.
    MkDocumentGeometry(const MkScopedDocumentTopology &topology, const HeightOf &heightOf);

    qsizetype sectionCount() const { return m_sections.size(); }
    const MkSectionGeometry &sectionAt(qsizetype index) const { return *m_sections.at(index); }
    double sectionTopAt(qsizetype index) const { return m_prefixIndex.prefixBefore(index); }
    double totalHeight() const { return m_prefixIndex.total(); }
    qsizetype firstSectionAtOffset(double offset) const
    {
        return m_prefixIndex.indexAtOffset(offset);
    }
    qsizetype lastSectionBeforeOffset(double offset) const
    {
        return m_prefixIndex.indexBeforeOffset(offset);
    }
    bool containsBlock(const QString &id) const { return m_blockLocations.contains(id); }
    qsizetype blockLocationCount() const { return m_blockLocations.size(); }

    // The block's top in document coordinates, or none when the block or its section is unknown.
    std::optional<double> blockTop(const QString &id) const;
    // The block under a document coordinate (clamped into the document): past empty sections to
    // the next block, at the end the last one; none without blocks.
    std::optional<QString> blockAtCoordinate(double offset) const;
    void visitTopBlocksInRange(const BlockVisitor &visitor, double start, double end) const;

    // Applies block heights by id; unknown ids are skipped. True when a section changed.
    bool applyBlockHeights(const MkNodeIdHash<double> &heights);
    // Replaces one section by a copy with its unmeasured blocks estimated again; `isCached` tells
    // which blocks keep their height. True when the section changed.
    bool reestimateUnmeasuredSection(qsizetype index, const HeightOf &estimate,
                                     const std::function<bool(const MkNode &block)> &isCached);

    // Follows a new topology after a structural change. Sections whose entry is the very same
    // object are kept when parents are named; every other section is made afresh from
    // `heightOf`. Returns how far the anchor block moved (the block at the scroll offset when the
    // anchor is none or unknown; the nearest surviving block when it is gone), or none.
    std::optional<double> reconcileStructure(const HeightOf &heightOf,
                                             const std::optional<QString> &anchorBlockId,
                                             const MkOrderedIdSet &changedParentIds,
                                             const MkScopedDocumentTopology &topology,
                                             std::optional<double> scrollOffset);

private:
    struct BlockPlace
    {
        qsizetype section = 0;
        qsizetype index = 0;
    };

    void replaceSection(qsizetype index, MkSectionGeometry::Ptr section);
    // The section and index of a recorded block, none when it is unknown, its section is gone
    // or no longer holds it.
    std::optional<BlockPlace> placeOf(const MkNodeIdKey &id) const;
    // Follows a topology reconciled from the one this geometry last followed by replacing only
    // the sections it names; false, with nothing changed, when that cannot decide.
    bool reconcileReplacedSections(const HeightOf &heightOf, std::optional<QString> anchor,
                                   const MkScopedDocumentTopology &topology,
                                   std::optional<double> &shift);
    void rebuildIndexes();
    std::optional<QString>
    nearestSurvivingBlock(const QString &anchorId,
                          const std::vector<bool> &keptSections,
                          const MkNodeIdHash<MkBlockGeometryLocation> &newLocations) const;

    QList<MkSectionGeometry::Ptr> m_sections;
    // Each section's key, given when the section is made afresh and kept while it is replaced.
    QList<quint32> m_sectionKeys;
    quint32 m_nextSectionKey = 0;
    QHash<quint32, qsizetype> m_sectionIndexByKey;
    QHash<const MkNode *, qsizetype> m_sectionIndexByRootChild;
    MkNodeIdHash<MkBlockGeometryLocation> m_blockLocations;
    MkSectionPrefixIndex m_prefixIndex;
    // The serial of the topology the sections follow.
    quint64 m_topologySerial = 0;
};
