#pragma once

#include "editor/mk_editor/document/model/mk_node.h"
#include "editor/mk_editor/view/lazy/mk_lazy_viewport_metrics.h"
#include "editor/mk_editor/view/render/mk_render_box.h"

#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class MkViewportAnchorCorrectionController;

// The layout data of one child of a section: a top block (built, previewed or an empty space of
// its height) or a run of blocks that are not built at all.
struct MkSectionParentData
{
    MkNode::Ptr topBlock;
    double estimatedTop = 0;
    double estimatedHeight = 0;
    std::optional<qsizetype> blockIndex;
    std::optional<qsizetype> rangeStart;
    std::optional<qsizetype> rangeEnd;
    bool isRealized = false;
    // The height the child occupies in the section, set by the layout.
    double layoutExtent = 0;

    bool isRange() const { return rangeStart && rangeEnd; }
};

// One child of an anchored section as its builder describes it: a key that survives rebuilds,
// its layout data and its box (none for a spacer, which gets an empty box, kept across rebuilds
// under its key).
struct MkAnchoredSectionChild
{
    QString key;
    MkSectionParentData data;
    std::shared_ptr<MkRenderBox> box;
};

// A top block of a section: `box` is the block's view, preview or empty space.
MkAnchoredSectionChild MkAnchoredSectionTopBlock(QString key, MkNode::Ptr topBlock,
                                                 double estimatedTop, double estimatedHeight,
                                                 qsizetype blockIndex, bool isRealized,
                                                 std::shared_ptr<MkRenderBox> box);
// A run of the section's visible top blocks [startIndex, endIndex) that is not built.
MkAnchoredSectionChild MkAnchoredSectionGeometryRange(QString key, qsizetype startIndex,
                                                      qsizetype endIndex);

// A section of the document: its children stacked at the heights that the document geometry
// knows, except realised blocks, which take their measured heights. It reports those heights
// through `onLayoutMeasured` and hands the committed changes to the anchor correction, so the
// content under the viewport stays still. While the geometry is frozen, realised blocks keep the
// geometry's heights and are painted and hit only within them.
class MkRenderAnchoredSectionLayout : public MkRenderBox
{
public:
    using OnLayoutMeasured =
        std::function<QHash<QString, double>(const QList<MkTopBlockHeightMeasurement> &records)>;

    MkRenderAnchoredSectionLayout(MkViewportAnchorCorrectionController *correctionController,
                                  OnLayoutMeasured onLayoutMeasured,
                                  std::function<bool()> isGeometryFrozen,
                                  MkLazyViewportMetrics *metrics, qsizetype sectionIndex);

    void setCorrectionController(MkViewportAnchorCorrectionController *controller)
    {
        m_correctionController = controller;
    }
    void setOnLayoutMeasured(OnLayoutMeasured callback) { m_onLayoutMeasured = std::move(callback); }
    // Functions cannot be compared: a replacement lays the section out again.
    void setIsGeometryFrozen(std::function<bool()> callback);
    void setMetrics(MkLazyViewportMetrics *metrics);
    void setSectionIndex(qsizetype index);
    qsizetype sectionIndex() const { return m_sectionIndex; }

    // Reconciles the children by key: a spacer keeps its box under the same key, and the
    // section lays out again only when the sequence or a child's data changed.
    void setChildren(QList<MkAnchoredSectionChild> children);
    qsizetype childCount() const { return m_children.size(); }
    MkRenderBox &childAt(qsizetype index) const { return m_children.at(index); }
    const QString &keyAt(qsizetype index) const { return m_entries.at(std::size_t(index)).key; }
    const MkSectionParentData &parentDataAt(qsizetype index) const
    {
        return m_entries.at(std::size_t(index)).data;
    }
    bool frozenAtLayout() const { return m_frozenAtLayout; }
    // The box of a key, or null.
    std::shared_ptr<MkRenderBox> childForKey(const QString &key) const;
    // New data for the child of a key (a block whose content was rebuilt alone).
    void updateChildData(const QString &key, const MkSectionParentData &data);

    // The size without laying out any child.
    QSizeF computeDryLayout(const MkBoxConstraints &constraints) const;

    void visitChildren(const std::function<void(MkRenderObject &)> &visitor) const override;
    void paint(QPainter &painter, QPointF offset) override;

protected:
    void performLayout() override;
    bool hitTestChildren(MkHitTestResult &result, QPointF position) override;

private:
    struct Entry
    {
        QString key;
        MkSectionParentData data;
    };

    MkViewportAnchorCorrectionController *m_correctionController;
    OnLayoutMeasured m_onLayoutMeasured;
    std::function<bool()> m_isGeometryFrozen;
    MkLazyViewportMetrics *m_metrics;
    qsizetype m_sectionIndex;
    bool m_frozenAtLayout = false;
    std::vector<Entry> m_entries;
    MkRenderChildList<MkRenderBox> m_children{*this};
};
