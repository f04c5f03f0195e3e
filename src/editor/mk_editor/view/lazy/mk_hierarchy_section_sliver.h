#pragma once

#include "editor/mk_editor/view/render/mk_render_box.h"
#include "editor/mk_editor/view/render/mk_render_sliver.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class MkLazyViewportMetrics;

// What builds the sections of the hierarchy segment: each section's id by index, and its box
// (null when it cannot be built now).
struct MkHierarchySectionBuilder
{
    std::function<std::optional<QString>(qsizetype sectionIndex)> sectionIdAt;
    std::function<std::shared_ptr<MkRenderBox>(qsizetype sectionIndex)> buildSection;
};

// The body of the document: one box per section, placed at the offset that the lazy viewport
// metrics give the section rather than after its predecessor, with the metrics' estimated
// document height as its extent. Only the sections meeting the visible area and the cache area
// around it are built and laid out; a section box that leaves it is released (its realised
// blocks keep their boxes in their render states until they are far from the viewport).
// Measured heights flow back into the metrics through the section layouts, and the metrics'
// geometry notice lays the segment out again.
class MkRenderHierarchySectionSliver : public MkRenderSliver
{
public:
    MkRenderHierarchySectionSliver(MkLazyViewportMetrics *sectionGeometry,
                                   MkHierarchySectionBuilder builder);

    MkLazyViewportMetrics *sectionGeometry() const { return m_sectionGeometry; }
    // A different object lays the segment out again.
    void setSectionGeometry(MkLazyViewportMetrics *metrics);
    void setBuilder(MkHierarchySectionBuilder builder);

    // The built sections, in order.
    qsizetype childCount() const { return m_children.size(); }
    qsizetype sectionIndexOfChild(qsizetype child) const { return m_entries.at(std::size_t(child)).index; }
    const QString &sectionIdOfChild(qsizetype child) const { return m_entries.at(std::size_t(child)).id; }
    MkRenderBox &childAt(qsizetype child) const { return m_children.at(child); }
    // The built box of a section id, or null.
    std::shared_ptr<MkRenderBox> childForSection(const QString &sectionId) const;
    // The last layout reached the last section.
    bool underflow() const { return m_underflow; }
    // A child's laid-out height along the scroll axis.
    static qreal paintExtentOf(const MkRenderBox &child) { return child.size().height(); }

    // Marks every section box below and the segment itself for layout, for a geometry change.
    void markSectionGeometryNeedsLayout();

    void visitChildren(const std::function<void(MkRenderObject &)> &visitor) const override;
    void paint(QPainter &painter, QPointF offset) override;

protected:
    void performLayout() override;
    bool hitTestChildren(MkHitTestResult &result, QPointF position) override;

private:
    struct Entry
    {
        qsizetype index = 0;
        QString id;
    };

    std::shared_ptr<MkRenderBox> buildChild(qsizetype index, QString &id) const;
    void insertChild(qsizetype at, qsizetype index, const QString &id,
                     std::shared_ptr<MkRenderBox> box);
    void removeChildAt(qsizetype at);
    void layOutChild(qsizetype at);

    MkLazyViewportMetrics *m_sectionGeometry;
    MkHierarchySectionBuilder m_builder;
    std::vector<Entry> m_entries;
    MkRenderChildList<MkRenderBox> m_children{*this};
    bool m_underflow = false;
};

// The description of the hierarchy segment that the section views build: it makes the layout
// object once and updates it afterwards.
struct MkHierarchySectionSliver
{
    MkLazyViewportMetrics *metrics = nullptr;
    MkHierarchySectionBuilder builder;

    std::shared_ptr<MkRenderHierarchySectionSliver> createRenderObject() const;
    void updateRenderObject(MkRenderHierarchySectionSliver &renderObject) const;
};
