#pragma once

#include "editor/mk_editor/view/lazy/mk_hierarchy_section_sliver.h"
#include "editor/mk_editor/view/node_view/document_root/mk_anchored_section_layout.h"
#include "editor/mk_editor/view/node_view/mk_node_build_context.h"
#include "editor/mk_editor/view_model/mk_scoped_document_topology.h"

#include <QMetaObject>

#include <functional>
#include <memory>
#include <optional>

class MkDocumentRootNodeView;
class MkSectionNode;
class MkViewportAnchorCorrectionController;

// The lazy viewport's decisions and the document view's notifiers, as the section segment's
// builder receives them. `subscribe…` connects a callback to a section's or block's content
// notifier and answers the connection, which ends with the notifier.
struct MkSectionSliverCallbacks
{
    std::function<std::optional<double>(const QString &blockId)> cachedTopBlockHeight;
    std::function<double(const MkNode &block)> estimatedTopBlockHeight;
    std::function<bool()> isGeometryFrozen;
    std::function<bool(const MkNode &section)> isSectionRealized;
    std::function<bool(const MkNode &block)> isTopBlockRealized;
    MkRenderAnchoredSectionLayout::OnLayoutMeasured recordTopBlockHeightsDuringLayout;
    std::function<void(const MkNode::Ptr &section)> requestSectionRealization;
    std::function<void(const MkNode::Ptr &block)> requestTopBlockRealization;
    std::function<MkScopedDocumentTopology::Ptr()> topology;
    std::function<QMetaObject::Connection(const MkNode &section, std::function<void()> onChange)>
        subscribeSectionContent;
    MkLazyViewportMetrics *metrics = nullptr;
    std::function<bool(const MkNode &block, double top, double height)> shouldBuildTopBlock;
    std::function<bool(const MkNode &block)> shouldPresentTopBlockPreview;
    // A realised block shown as an empty space of its measured height, its views keeping no
    // boxes.
    std::function<bool(const MkNode &block)> shouldStowTopBlock;
    std::function<QMetaObject::Connection(const MkNode &block, std::function<void()> onChange)>
        subscribeTopBlockContent;
    // True while a section rebuilds only because the viewport realised, evicted or showed
    // other blocks: a block still shown realised from the same view keeps its box, since its
    // own content changes reach it through its own notifier.
    std::function<bool()> keepsUnchangedTopBlocks;
    MkViewportAnchorCorrectionController *correctionController = nullptr;
};

// The section operations of the root node view: the document body's segment with one child
// per section of the scoped topology, each a measured section once realised and a section of
// previews and spacers before.
class MkDocumentRootSectionNodeViews
{
public:
    static MkHierarchySectionSliver buildSectionSliverList(MkDocumentRootNodeView &root,
                                                           const MkNodeBuildContext &context,
                                                           MkSectionSliverCallbacks callbacks);
    // The child of section `index`.
    static std::shared_ptr<MkRenderBox> buildSection(MkDocumentRootNodeView &root,
                                                     const MkNodeBuildContext &context,
                                                     const std::shared_ptr<MkSectionSliverCallbacks> &callbacks,
                                                     qsizetype index);
    // The layout object of a section made with, or brought up to date with, the callbacks'
    // controller, measurement callback, frozen flag and metrics.
    static std::shared_ptr<MkRenderAnchoredSectionLayout>
    refreshSectionLayout(std::shared_ptr<MkRenderAnchoredSectionLayout> layout,
                         const MkSectionSliverCallbacks &callbacks, qsizetype sectionIndex);
    // A section that is not realised: previews where wanted and built, spacers elsewhere.
    static std::shared_ptr<MkRenderAnchoredSectionLayout>
    buildUnrealizedSectionPreview(MkDocumentRootNodeView &root, const MkNodeBuildContext &context,
                                  const MkSectionSliverCallbacks &callbacks, double sectionTop,
                                  qsizetype sectionIndex, const MkScopedSectionTopology &section);
    // A block's one-line preview of `height`, inside the reporter that registers its bounds
    // with the root view; `previous` (the box built for the block before) is configured again
    // when it is one.
    static std::shared_ptr<MkRenderBox> buildTopBlockPreview(MkDocumentRootNodeView &root,
                                                             const MkNodeBuildContext &context,
                                                             const MkNode::Ptr &block, double height,
                                                             const std::shared_ptr<MkRenderBox> &previous);
    // The empty space of an unrealised block that is not previewed.
    static std::shared_ptr<MkRenderBox> buildTopBlockSpace(double height);
};

// A run of a section's visible top blocks that are not built, closed into one spacer keyed
// "section-geometry-<section>-<first block>-<last block>".
class MkSectionSpacerRun
{
public:
    explicit MkSectionSpacerRun(QString sectionId) : m_sectionId(std::move(sectionId)) {}

    void extend(const MkNode &block, qsizetype index);
    void end(QList<MkAnchoredSectionChild> &children);

private:
    QString m_sectionId;
    std::optional<qsizetype> m_start;
    qsizetype m_end = 0;
    QString m_firstId;
    QString m_lastId;
};

// A box around one content box that rebuilds it whenever a notifier fires and then lays out
// again; the connection ends with the box or the notifier.
class MkContentListenerBox : public MkRenderBox
{
public:
    explicit MkContentListenerBox(std::function<std::shared_ptr<MkRenderBox>()> buildContent);
    ~MkContentListenerBox() override;

    void listen(QMetaObject::Connection connection) { m_connection = connection; }
    void rebuild();
    void setBuildContent(std::function<std::shared_ptr<MkRenderBox>()> buildContent)
    {
        m_buildContent = std::move(buildContent);
    }
    MkRenderBox *content() const { return m_content.get(); }
    // Runs after every rebuild, for an owner that keeps data about the content.
    void setOnRebuilt(std::function<void()> onRebuilt) { m_onRebuilt = std::move(onRebuilt); }
    // What the owner remembers of the content's last build, kept with the box.
    const std::shared_ptr<void> &ownerState() const { return m_ownerState; }
    void setOwnerState(std::shared_ptr<void> state) { m_ownerState = std::move(state); }

    void visitChildren(const std::function<void(MkRenderObject &)> &visitor) const override;
    void paint(QPainter &painter, QPointF offset) override;
    bool paintsOutsidePaintedArea() const override
    {
        return m_content && m_content->paintsOutsidePaintedArea();
    }

protected:
    void performLayout() override;
    bool hitTestChildren(MkHitTestResult &result, QPointF position) override;

private:
    std::function<std::shared_ptr<MkRenderBox>()> m_buildContent;
    std::function<void()> m_onRebuilt;
    std::shared_ptr<void> m_ownerState;
    QMetaObject::Connection m_connection;
    MkRenderChild<MkRenderBox> m_content{*this};
};
