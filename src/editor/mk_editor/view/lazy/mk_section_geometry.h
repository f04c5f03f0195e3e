#pragma once

#include "editor/mk_editor/view_model/mk_scoped_document_topology.h"

#include <QList>
#include <QString>

#include <memory>
#include <utility>
#include <vector>

// The vertical layout of one section: a height per top block in scope and each block's top
// relative to the section's top. Immutable; a changed section is a new object. Tops are running
// sums of the heights; only every kTopStride-th is kept, and a top between is summed on from the
// kept one before it, in the same order, so it is the very same number. It keeps the
// topology entry it was made from, which holds the blocks (and through them their ids), so an
// unchanged section is recognised by the identity of that entry.
class MkSectionGeometry
{
public:
    using Ptr = std::shared_ptr<const MkSectionGeometry>;

    MkSectionGeometry(MkScopedSectionTopology::Ptr topology, std::vector<double> heights);

    const MkScopedSectionTopology::Ptr &topology() const { return m_topology; }
    const QString &id() const { return m_topology->id(); }
    const QList<MkNode::Ptr> &blocks() const { return m_topology->entries(); }
    qsizetype blockCount() const { return static_cast<qsizetype>(m_heights.size()); }
    QString blockIdAt(qsizetype index) const { return blocks().at(index)->id(); }
    static constexpr std::size_t kTopStride = 16;

    double heightAt(qsizetype index) const { return m_heights[static_cast<std::size_t>(index)]; }
    // At most kTopStride - 1 additions.
    double topAt(qsizetype index) const;
    const std::vector<double> &heights() const { return m_heights; }
    double height() const { return m_height; }

    // The block at a section-local offset: a block whose bottom equals the offset is passed over,
    // past the last block the last one; 0 for a section without blocks.
    qsizetype blockIndexAtOffset(double offset) const;
    // This section with the given heights (block index, height); heights that differ by less
    // than half a pixel are kept. The same object when nothing changed.
    static Ptr withBlockHeights(const Ptr &section,
                                const QList<std::pair<qsizetype, double>> &heights);

private:
    // The top of block g * kTopStride at g - 1; none for a section of one stride.
    double strideTop(std::size_t stride) const
    {
        return stride == 0 ? 0 : m_strideTops[stride - 1];
    }

    MkScopedSectionTopology::Ptr m_topology;
    std::vector<double> m_heights;
    std::vector<double> m_strideTops;
    double m_height = 0;
};

// Whether a height change counts: half a pixel is the threshold of every geometry change.
inline bool mkIsGeometryChange(double previous, double next)
{
    const double difference = next - previous;
    return !(difference < 0.5 && difference > -0.5);
}
