/*
 * Builds the boxes a sliver shows for each section of the document, on request by index. A
 * realised section gets a listener box that fetches its measured content again on each rebuild; an
 * unrealised one gets estimated heights, with previews for the blocks the callbacks pick and
 * spacer ranges for the runs between them; a block directly under the root goes through the
 * measured path with its own layout slot. The builder's functions share one set of callbacks and
 * one pair of weak layout tables, so a rebuild can refill a layout that is still shown. Previews
 * reach the root view's position resolver through a weak handle.
 */
#include "editor/mk_editor/view/node_view/document_root/mk_document_root_section_node_views.h"

#include "editor/mk_editor/document/model/mk_section_node.h"
#include "editor/mk_editor/view/lazy/mk_lazy_preview_bounds_reporter.h"
#include "editor/mk_editor/view/lazy/mk_lazy_top_block_preview.h"
#include "editor/mk_editor/view/lazy/mk_lazy_viewport_metrics.h"
#include "editor/mk_editor/view/node_view/document_root/mk_document_root_node_view.h"
#include "editor/mk_editor/view/node_view/document_root/mk_lazy_preview_position_resolver.h"
#include "editor/mk_editor/view/node_view/document_root/mk_section_node_view.h"
#include "editor/mk_editor/view_model/node_view_model/mk_document_root_node_view_model.h"
#include "editor/mk_editor/view/render/mk_hit_test_result.h"
#include "foundation/mk_exceptions.h"

#include <QHash>

#include <algorithm>

namespace {

// The layout objects of what the segment builds, by section id, so a section rebuilt while the
// sliver still shows it keeps its boxes. Only the sliver owns them: a section that leaves the
// cache area frees its previews and spacers, which for a whole note scrolled through would
// otherwise stay as large as the note.
class SectionLayoutTable
{
public:
    // Adds an empty slot for a new id. The reference points into the hash, so it must not be kept
    // across another call, which may sweep or rehash.
    std::weak_ptr<MkRenderAnchoredSectionLayout> &slotFor(const QString &sectionId)
    {
        // Sweeping before the lookup keeps the returned slot out of the removal, and sweeping only
        // at a threshold spares most calls a walk over the table.
        if (m_layouts.size() >= m_sweepAt) {
            m_layouts.removeIf([](const auto &entry) { return entry.value().expired(); });
            // Removing entries does not shrink a QHash, so the memory is given back once less than
            // a quarter of it is in use.
            if (m_layouts.size() * 4 < m_layouts.capacity())
                m_layouts.squeeze();
            // Waits until the table has doubled from what survived: 50 live entries set the next
            // sweep at 100, while 10 leave it at 64.
            m_sweepAt = std::max<qsizetype>(kLeastSweep, m_layouts.size() * 2);
        }
        return m_layouts[sectionId];
    }

private:
    static constexpr qsizetype kLeastSweep = 64;
    QHash<QString, std::weak_ptr<MkRenderAnchoredSectionLayout>> m_layouts;
    qsizetype m_sweepAt = kLeastSweep;
};

// Kept alive by the builder's section function, so the slots last as long as the builder or a copy
// of it.
struct SectionSliverState
{
    SectionLayoutTable rootBlockSections;
    SectionLayoutTable previews;
};

// Walks the section's entries once, turning each into a preview child or a part of the current
// spacer run. A null layout is accepted and gives a new one.
std::shared_ptr<MkRenderAnchoredSectionLayout>
fillSectionPreview(std::shared_ptr<MkRenderAnchoredSectionLayout> layout,
                   MkDocumentRootNodeView &root, const MkNodeBuildContext &context,
                   const MkSectionSliverCallbacks &callbacks, double sectionTop,
                   qsizetype sectionIndex, const MkScopedSectionTopology &section)
{
    layout = MkDocumentRootSectionNodeViews::refreshSectionLayout(std::move(layout), callbacks,
                                                                  sectionIndex);
    QList<MkAnchoredSectionChild> children;
    MkSectionSpacerRun run(section.id());
    // Running top of the current block, from estimates alone: a section at 100 with blocks of 40
    // and 60 puts them at 100 and 140. It must advance for spacer blocks too, or later previews
    // land too high.
    double top = sectionTop;
    const QList<MkNode::Ptr> &entries = section.entries();
    for (qsizetype index = 0; index < entries.size(); ++index) {
        const MkNode::Ptr &block = entries.at(index);
        const double height =
            callbacks.estimatedTopBlockHeight ? callbacks.estimatedTopBlockHeight(*block) : 0;
        // A missing callback means no preview. The test with top and height comes last, so it is
        // asked only for blocks already wanted as previews.
        const bool preview = callbacks.shouldPresentTopBlockPreview
                             && callbacks.shouldPresentTopBlockPreview(*block)
                             && callbacks.shouldBuildTopBlock
                             && callbacks.shouldBuildTopBlock(*block, top, height);
        if (preview) {
            // The open run has to be closed before the preview is appended, otherwise the children
            // would leave document order.
            run.end(children);
            // The layout still holds the children of its last build here, which is how the block's
            // earlier box is found by id; setChildren therefore has to wait until the loop is
            // done.
            const std::shared_ptr<MkRenderBox> box = MkDocumentRootSectionNodeViews::buildTopBlockPreview(
                root, context, block, height, layout->childForKey(block->id()));
            children.append(MkAnchoredSectionTopBlock(block->id(), block, top, height, index,
                                                      false, box));
        } else {
            run.extend(*block, index);
        }
        top += height;
    }
    // Closes a run that reaches the end of the section; without it the trailing blocks would take
    // no space.
    run.end(children);
    layout->setChildren(children);
    return layout;
}

} // namespace

// A reused layout may come from a build with another index or other callbacks, so it is given the
// same five values the constructor takes. A value added to one path has to be added to the other.
std::shared_ptr<MkRenderAnchoredSectionLayout> MkDocumentRootSectionNodeViews::refreshSectionLayout(
    std::shared_ptr<MkRenderAnchoredSectionLayout> layout, const MkSectionSliverCallbacks &callbacks,
    qsizetype sectionIndex)
{
    if (!layout)
        return std::make_shared<MkRenderAnchoredSectionLayout>(
            callbacks.correctionController, callbacks.recordTopBlockHeightsDuringLayout,
            callbacks.isGeometryFrozen, callbacks.metrics, sectionIndex);
    layout->setCorrectionController(callbacks.correctionController);
    layout->setOnLayoutMeasured(callbacks.recordTopBlockHeightsDuringLayout);
    layout->setIsGeometryFrozen(callbacks.isGeometryFrozen);
    layout->setMetrics(callbacks.metrics);
    layout->setSectionIndex(sectionIndex);
    return layout;
}

// The run is half open: blocks 3, 4 and 5 give start 3 and end 6. Indexes must come in sequence,
// since a skipped one would be swallowed by the range; call end before leaving a block out.
void MkSectionSpacerRun::extend(const MkNode &block, qsizetype index)
{
    if (!m_start) {
        m_start = index;
        m_firstId = block.id();
    }
    m_lastId = block.id();
    m_end = index + 1;
}

// Appends nothing when no block was added since the last end, so it can be called before each
// preview. The key joins the section id with the first and last block ids, so it changes when the
// run gains or loses a block at either edge.
void MkSectionSpacerRun::end(QList<MkAnchoredSectionChild> &children)
{
    if (!m_start)
        return;
    children.append(MkAnchoredSectionGeometryRange(QStringLiteral("section-geometry-") + m_sectionId
                                                       + QLatin1Char('-') + m_firstId
                                                       + QLatin1Char('-') + m_lastId,
                                                   *m_start, m_end));
    // Clearing the start alone is enough: the next extend overwrites the ids and the end.
    m_start.reset();
}

// The returned builder keeps a reference to the root view, a copy of the context and shared
// ownership of the callbacks, so the root view must outlive the builder's calls.
MkHierarchySectionSliver
MkDocumentRootSectionNodeViews::buildSectionSliverList(MkDocumentRootNodeView &root,
                                                       const MkNodeBuildContext &context,
                                                       MkSectionSliverCallbacks callbacks)
{
    auto shared = std::make_shared<MkSectionSliverCallbacks>(std::move(callbacks));
    auto state = std::make_shared<SectionSliverState>();
    MkHierarchySectionBuilder builder;
    // Reads the topology afresh on each call, and answers none for an index outside it or while
    // there is no topology.
    builder.sectionIdAt = [shared](qsizetype index) -> std::optional<QString> {
        const MkScopedDocumentTopology::Ptr topology =
            shared->topology ? shared->topology() : nullptr;
        if (!topology || index < 0 || index >= topology->sections().size())
            return std::nullopt;
        return topology->sections().at(index)->id();
    };
    // Expects an index for which sectionIdAt gives an id, as the topology and the index are used
    // here without a test.
    builder.buildSection = [&root, context, shared, state](qsizetype index) {
        const MkScopedDocumentTopology::Ptr topology = shared->topology();
        const MkScopedSectionTopology &section = *topology->sections().at(index);
        const double top = shared->metrics ? shared->metrics->sectionTopAt(index) : 0;
        if (!std::dynamic_pointer_cast<MkSectionNode>(section.rootChild())) {
            // A block directly under the root is a section of its own: measured once realised,
            // a spacer or preview before.
            std::weak_ptr<MkRenderAnchoredSectionLayout> &holder =
                state->rootBlockSections.slotFor(section.id());
            return std::static_pointer_cast<MkRenderBox>(MkSectionNodeView::buildMeasuredInto(
                holder, root, context, shared, top, index, section));
        }
        // getNodeView raises its own error for an unregistered id, so the check below concerns
        // only a view of another type.
        auto view = std::dynamic_pointer_cast<MkSectionNodeView>(
            root.getNodeView(section.rootChild()->id()));
        if (!view)
            throw MkStateException(QStringLiteral("The view of section \"%1\" is not a section view.")
                                       .arg(section.rootChild()->id()));
        if (shared->isSectionRealized && shared->isSectionRealized(*section.rootChild())) {
            // The listener may be kept after the view is dropped, so it holds the view weakly and
            // shows nothing once the view is gone.
            const std::weak_ptr<MkSectionNodeView> weakView = view;
            const QString sectionId = section.id();
            auto listener = std::make_shared<MkContentListenerBox>(
                [weakView, context, shared, sectionId]() -> std::shared_ptr<MkRenderBox> {
                    const auto alive = weakView.lock();
                    const MkScopedDocumentTopology::Ptr now = shared->topology();
                    if (!alive || !now)
                        return nullptr;
                    // Searches by id because the index captured at build time goes stale: a
                    // section inserted above moves section 4 to 5, and its top with it.
                    for (qsizetype at = 0; at < now->sections().size(); ++at) {
                        if (now->sections().at(at)->id() == sectionId)
                            return alive->buildMeasured(context, shared,
                                                        shared->metrics->sectionTopAt(at), at,
                                                        *now->sections().at(at));
                    }
                    return nullptr;
                });
            if (shared->subscribeSectionContent) {
                // The callback holds the listener weakly, so the subscription does not keep the
                // box alive.
                listener->listen(shared->subscribeSectionContent(
                    *section.rootChild(), [weak = std::weak_ptr<MkContentListenerBox>(listener)] {
                        if (const auto alive = weak.lock())
                            alive->rebuild();
                    }));
            }
            // The constructor only stores the function, so this first call is what fills the box.
            listener->rebuild();
            return std::static_pointer_cast<MkRenderBox>(listener);
        }
        // Asks for the real section, then still returns a preview to fill the space until a later
        // build finds it realised.
        if (shared->requestSectionRealization)
            shared->requestSectionRealization(section.rootChild());
        std::weak_ptr<MkRenderAnchoredSectionLayout> &holder = state->previews.slotFor(section.id());
        const std::shared_ptr<MkRenderAnchoredSectionLayout> layout =
            fillSectionPreview(holder.lock(), root, context, *shared, top, index, section);
        // The slot stays weak and the returned pointer is the owner, so the layout goes once the
        // caller lets go of it.
        holder = layout;
        return std::static_pointer_cast<MkRenderBox>(layout);
    };
    return MkHierarchySectionSliver{shared->metrics, builder};
}

// Passes no earlier layout, so each call makes a new one and no box is reused.
std::shared_ptr<MkRenderAnchoredSectionLayout>
MkDocumentRootSectionNodeViews::buildUnrealizedSectionPreview(
    MkDocumentRootNodeView &root, const MkNodeBuildContext &context,
    const MkSectionSliverCallbacks &callbacks, double sectionTop, qsizetype sectionIndex,
    const MkScopedSectionTopology &section)
{
    return fillSectionPreview(nullptr, root, context, callbacks, sectionTop, sectionIndex, section);
}

// Reuses the reporter and the preview inside it when the earlier box has those types; a null or
// different box gives new ones. Both are configured again either way, since block, height and
// context may have changed.
std::shared_ptr<MkRenderBox> MkDocumentRootSectionNodeViews::buildTopBlockPreview(
    MkDocumentRootNodeView &root, const MkNodeBuildContext &context, const MkNode::Ptr &block,
    double height, const std::shared_ptr<MkRenderBox> &previous)
{
    auto reporter = std::dynamic_pointer_cast<LazyPreviewBoundsReporter>(previous);
    if (!reporter)
        reporter = std::make_shared<LazyPreviewBoundsReporter>();
    std::shared_ptr<LazyTopBlockPreview> preview;
    if (MkRenderBox *child = reporter->child())
        preview = std::dynamic_pointer_cast<LazyTopBlockPreview>(child->shared_from_this());
    if (!preview)
        preview = std::make_shared<LazyTopBlockPreview>();

    // The preview and its reporter may outlive the root view (a segment kept by the surface):
    // what they call later goes through a handle that fails once the view is gone.
    const std::weak_ptr<MkLazyPreviewPositionResolver> positions = root.lazyPreviewPositionsHandle();
    LazyTopBlockPreview::Configuration configuration;
    configuration.node = block;
    configuration.estimatedHeight = height;
    // Asked only while the preview is configured, here; the preview does not keep it.
    configuration.includesNode = [&root](const MkNode &node) {
        // Without a view model there is no scope to ask, and rootViewModel would raise a state
        // error, so each node counts as included.
        return !root.viewModel() || root.rootViewModel().scope().includes(node);
    };
    configuration.selectionRangeForNode =
        [positions](const MkNode &node, const QString &text) -> std::optional<DocumentTextRange> {
        const auto resolver = positions.lock();
        return resolver ? resolver->selectionRangeForNode(node, text) : std::nullopt;
    };
    preview->configure(std::move(configuration), context);
    reporter->configure(
        block, preview,
        [positions](const MkNode::Ptr &node, const QRectF &bounds) {
            if (const auto resolver = positions.lock())
                resolver->registerBounds(node, bounds);
        },
        [positions](const MkNode &node) {
            if (const auto resolver = positions.lock())
                resolver->unregister(node);
        });
    return reporter;
}

// A leaf with a fixed height and no width of its own, which holds a block's place without content.
std::shared_ptr<MkRenderBox> MkDocumentRootSectionNodeViews::buildTopBlockSpace(double height)
{
    auto box = std::make_shared<MkNodeBox>();
    box->setArrangement(MkNodeBox::Arrangement::leaf);
    box->setLeafSize(std::nullopt, height);
    return box;
}

// ---- the content listener ---------------------------------------------------------------------

MkContentListenerBox::MkContentListenerBox(std::function<std::shared_ptr<MkRenderBox>()> buildContent)
    : m_buildContent(std::move(buildContent))
{
}

// Ends the subscription, which would otherwise stay connected after the box is gone.
MkContentListenerBox::~MkContentListenerBox()
{
    QObject::disconnect(m_connection);
}

// Fetches the content again and puts it in place. The function may return the box already held, a
// new one, or null, which empties the listener.
void MkContentListenerBox::rebuild()
{
    std::shared_ptr<MkRenderBox> content = m_buildContent ? m_buildContent() : nullptr;
    // A content box held by another parent (a block that moved) leaves it first.
    if (content && content->parent() && content->parent() != this) {
        // Only another listener can be made to release the box; with a parent of a different type
        // the box stays where it is.
        if (auto *listener = dynamic_cast<MkContentListenerBox *>(content->parent()))
            listener->m_content.set(nullptr);
    }
    // Skipped when the box is already this listener's child, or when another parent kept it, in
    // which case the earlier content stays.
    if (!content || !content->parent())
        m_content.set(std::move(content));
    // Needed even when the same box came back, because its own children may have changed.
    markNeedsLayout();
    if (m_onRebuilt)
        m_onRebuilt();
}

void MkContentListenerBox::visitChildren(const std::function<void(MkRenderObject &)> &visitor) const
{
    if (m_content)
        visitor(*m_content.get());
}

void MkContentListenerBox::paint(QPainter &painter, QPointF offset)
{
    if (m_content)
        paintChild(*m_content.get(), painter, offset);
}

// Takes the content's size within the limits, or the smallest size allowed while there is no
// content.
void MkContentListenerBox::performLayout()
{
    const MkBoxConstraints &limits = constraints();
    if (!m_content) {
        setSize(limits.smallest());
        return;
    }
    const QSizeF size = m_content->layout(limits);
    // The content sits at the listener's own origin, so the listener adds no shift to painting or
    // hit testing.
    m_content->setOffset({});
    setSize(limits.constrain(size));
}

bool MkContentListenerBox::hitTestChildren(MkHitTestResult &result, QPointF position)
{
    return m_content && hitTestChild(*m_content.get(), result, position);
}
