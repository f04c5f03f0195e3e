/*
 * Builds the boxes of one document section in two ways: a plain column of its child views, or a
 * measured layout for the scroll view in which only chosen blocks get a box. The measured path
 * walks the entries from top to bottom while adding up heights, and turns each block either into a
 * child wrapped in a content listener or into part of a spacer run. A listener can rebuild its own
 * block later without a new pass over the section, and then hands the new parent data to the
 * layout. Listeners are found again by key in the tracked layout, so they are reused only while
 * somebody holds that layout.
 */
#include "editor/mk_editor/view/node_view/document_root/mk_section_node_view.h"

#include "editor/mk_editor/view/node_view/document_root/mk_anchored_section_layout.h"
#include "editor/mk_editor/view/node_view/document_root/mk_document_root_node_view.h"
#include "editor/mk_editor/view/node_view/document_root/mk_document_root_section_node_views.h"
#include "editor/mk_editor/view_model/node_view_model/mk_document_root_node_view_model.h"

MkSectionNodeView::MkSectionNodeView(std::shared_ptr<MkSectionNode> section)
    : MkNodeView(std::move(section), std::make_unique<MkNodeRenderState>())
{
}

QList<MkNodeView::Ptr> MkSectionNodeView::childViews() const
{
    MkDocumentRootNodeView &root = requireRootView();
    // A root without a view model has no scope, and then no child is filtered out.
    const MkDocumentScope *scope = root.viewModel() ? &root.rootViewModel().scope() : nullptr;
    QList<Ptr> views;
    for (const MkNode::Ptr &child : node().children()) {
        if (scope && !scope->includes(*child))
            continue;
        if (Ptr view = root.maybeGetNodeView(child->id()))
            views.append(std::move(view));
    }
    return views;
}

std::shared_ptr<MkRenderBox> MkSectionNodeView::build(const MkNodeBuildContext &context)
{
    return buildColumn(context);
}

namespace {

// Prefers the cached height to the estimate and ends at 0 when there is no way to get either. A
// cached height of 0 still counts, as only a missing value leads on to the estimate.
double sectionBlockHeight(const MkSectionSliverCallbacks &callbacks, const MkNode &block)
{
    if (callbacks.cachedTopBlockHeight) {
        if (const std::optional<double> cached = callbacks.cachedTopBlockHeight(block.id()))
            return *cached;
    }
    return callbacks.estimatedTopBlockHeight ? callbacks.estimatedTopBlockHeight(block) : 0;
}

// What a block's listener showed at its last build: a realised block from which view.
struct SectionBlockBuild
{
    bool shownRealized = false;
    // Held weakly, so that remembering a view does not keep it alive. An expired view never equals
    // a registered one, which makes the block rebuild.
    std::weak_ptr<MkNodeView> view;
};

} // namespace

std::shared_ptr<MkRenderAnchoredSectionLayout>
MkSectionNodeView::buildMeasured(const MkNodeBuildContext &context,
                                 const std::shared_ptr<MkSectionSliverCallbacks> &callbacks,
                                 double sectionTop, qsizetype sectionIndex,
                                 const MkScopedSectionTopology &section)
{
    // The member goes in by reference, so that the layout stored there is found again at the next
    // call.
    return buildMeasuredInto(m_measuredLayout, requireRootView(), context, callbacks, sectionTop,
                             sectionIndex, section);
}

// The callbacks object must exist, though most of its functions may be unset. Tops add up from
// sectionTop: with a section at 100 and blocks 40 and 60 high, the blocks start at 100 and 140,
// whether they are built or not.
std::shared_ptr<MkRenderAnchoredSectionLayout> MkSectionNodeView::buildMeasuredInto(
    std::weak_ptr<MkRenderAnchoredSectionLayout> &tracked, MkDocumentRootNodeView &rootView,
    const MkNodeBuildContext &context, const std::shared_ptr<MkSectionSliverCallbacks> &callbacks,
    double sectionTop, qsizetype sectionIndex, const MkScopedSectionTopology &section)
{
    // The local shared pointer keeps the layout alive during the pass, since the tracked pointer
    // is only weak. The lock gives null once nobody holds the earlier layout.
    const std::shared_ptr<MkRenderAnchoredSectionLayout> measuredLayout =
        MkDocumentRootSectionNodeViews::refreshSectionLayout(tracked.lock(), *callbacks,
                                                             sectionIndex);
    tracked = measuredLayout;
    MkDocumentRootNodeView *root = &rootView;
    // The closures below are stored in listeners that the layout itself holds, so a shared pointer
    // in them would form a cycle and never free the section.
    const std::weak_ptr<MkRenderAnchoredSectionLayout> layout = measuredLayout;
    QList<MkAnchoredSectionChild> children;
    MkSectionSpacerRun run(section.id());
    double top = sectionTop;
    const QList<MkNode::Ptr> &entries = section.entries();
    for (qsizetype index = 0; index < entries.size(); ++index) {
        const MkNode::Ptr &block = entries.at(index);
        const double height = sectionBlockHeight(*callbacks, *block);
        if (callbacks->shouldBuildTopBlock && callbacks->shouldBuildTopBlock(*block, top, height)) {
            // Closes the spacer of the unbuilt blocks before this one, so that the children stay
            // in document order.
            run.end(children);
            const QString key = QStringLiteral("content-listener-") + block->id();
            // Shared by the two closures below: describe fills it, and the rebuilt callback passes
            // it on to the layout.
            auto data = std::make_shared<MkSectionParentData>();
            std::shared_ptr<MkContentListenerBox> listener =
                std::dynamic_pointer_cast<MkContentListenerBox>(measuredLayout->childForKey(key));
            // The cast is unchecked. It holds because the owner state of these listeners is set
            // further down, to this same type.
            std::shared_ptr<SectionBlockBuild> built =
                listener ? std::static_pointer_cast<SectionBlockBuild>(listener->ownerState())
                         : nullptr;
            if (!built)
                built = std::make_shared<SectionBlockBuild>();
            // The block's view and height are looked up again at each rebuild.
            const auto describe = [root, context, callbacks, block, top, index, data, layout,
                                   key, built]() {
                const double blockHeight = sectionBlockHeight(*callbacks, *block);
                const bool preview = callbacks->shouldPresentTopBlockPreview
                                     && callbacks->shouldPresentTopBlockPreview(*block);
                const bool realized =
                    callbacks->isTopBlockRealized && callbacks->isTopBlockRealized(*block);
                const bool stowed =
                    callbacks->shouldStowTopBlock && callbacks->shouldStowTopBlock(*block);
                const MkNodeView::Ptr view = root->maybeGetNodeView(block->id());
                std::shared_ptr<MkRenderBox> box;
                bool shownRealized = false;
                // The real view needs all four conditions. Any other block gets a preview or an
                // empty space of the same height, and is asked for unless it is stowed.
                if (!preview && realized && view && !stowed) {
                    box = root->buildKeyedChild(context, *view);
                    shownRealized = true;
                } else {
                    if (!stowed && callbacks->requestTopBlockRealization)
                        callbacks->requestTopBlockRealization(block);
                    if (preview) {
                        // The preview shown before keeps its laid-out text and registration.
                        std::shared_ptr<MkRenderBox> previous;
                        if (const auto section = layout.lock()) {
                            const auto listener = std::dynamic_pointer_cast<MkContentListenerBox>(
                                section->childForKey(key));
                            if (listener && listener->content())
                                previous = std::static_pointer_cast<MkRenderBox>(
                                    listener->content()->shared_from_this());
                        }
                        box = MkDocumentRootSectionNodeViews::buildTopBlockPreview(
                            *root, context, block, blockHeight, previous);
                    } else {
                        box = MkDocumentRootSectionNodeViews::buildTopBlockSpace(blockHeight);
                    }
                }
                *data = MkAnchoredSectionTopBlock(block->id(), block, top, blockHeight, index,
                                                  shownRealized, nullptr)
                            .data;
                // The next pass compares with these two values to decide whether the block can
                // stay untouched.
                built->shownRealized = shownRealized;
                built->view = shownRealized ? view : nullptr;
                return box;
            };
            // Rebuilding every shown block whenever the viewport realises one more made a
            // fling rebuild the same blocks frame after frame.
            bool keep = false;
            if (listener && built->shownRealized && callbacks->keepsUnchangedTopBlocks
                && callbacks->keepsUnchangedTopBlocks()) {
                // The block stays only if the very view it was built from is still registered and
                // it would be shown realised again. A replaced view, a preview or a stowed block
                // is rebuilt.
                const MkNodeView::Ptr view = root->maybeGetNodeView(block->id());
                keep = view && view == built->view.lock()
                       && !(callbacks->shouldPresentTopBlockPreview
                            && callbacks->shouldPresentTopBlockPreview(*block))
                       && !(callbacks->shouldStowTopBlock && callbacks->shouldStowTopBlock(*block))
                       && callbacks->isTopBlockRealized && callbacks->isTopBlockRealized(*block);
            }
            if (!listener) {
                listener = std::make_shared<MkContentListenerBox>(describe);
                if (callbacks->subscribeTopBlockContent) {
                    // Subscribed once, when the listener is made. The weak pointer turns a change
                    // announced after the listener is gone into a no-op.
                    listener->listen(callbacks->subscribeTopBlockContent(
                        *block, [weak = std::weak_ptr<MkContentListenerBox>(listener)] {
                            if (const auto alive = weak.lock())
                                alive->rebuild();
                        }));
                }
            } else {
                // Needed even for a kept block, because the old closure captured the top, index
                // and data of an earlier pass.
                listener->setBuildContent(describe);
            }
            // When a content change rebuilds this block alone, no section pass follows, so the
            // layout learns of the new data here.
            listener->setOnRebuilt([layout, key, data] {
                if (const auto section = layout.lock())
                    section->updateChildData(key, *data);
            });
            listener->setOwnerState(built);
            // A kept block does not run describe, so its data is written here with the top and
            // index of this pass, which may have moved.
            if (keep)
                *data = MkAnchoredSectionTopBlock(block->id(), block, top, height, index, true,
                                                  nullptr)
                            .data;
            else
                listener->rebuild();
            // Reads the data, so it has to come after the rebuild or the branch that filled it.
            MkAnchoredSectionChild child{key, *data, listener};
            children.append(child);
        } else {
            run.extend(*block, index);
        }
        top += height;
    }
    // Unbuilt blocks at the end have no built block after them to close their run. Without this
    // their height would be missing from the section.
    run.end(children);
    measuredLayout->setChildren(children);
    return measuredLayout;
}
