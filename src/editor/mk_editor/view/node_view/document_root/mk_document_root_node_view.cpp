/*
 * Keeps the registry of node views for a document and answers position questions over it: which
 * text lies under a point, where the caret is drawn, what lies above or below, and which side of a
 * text a point falls on. A lookup first searches the registry, and a missing view of an inline
 * text run is made on demand from its view model, so even const queries may add entries. Points go
 * from previews to laid-out top blocks to a text layout, and the resulting display offset is then
 * turned into a Markdown position through the view models. These steps share the registry, the
 * preview resolver and the root view model, which has to be set before most queries, since
 * rootViewModel() throws without it.
 */
#include "editor/mk_editor/view/node_view/document_root/mk_document_root_node_view.h"

#include "editor/mk_editor/view/node_view/inline_image_node_view/mk_inline_image_content_box.h"
#include "editor/mk_editor/view/node_view/mk_inline_image_node_view.h"

#include "editor/mk_editor/document/model/blocks/mk_table_cell_node.h"
#include "editor/mk_editor/document/model/blocks/mk_table_row_node.h"
#include "editor/mk_editor/document/model/mk_rich_text_node.h"
#include "editor/mk_editor/view/mk_node_view_factory.h"
#include "editor/mk_editor/view/node_view/scratch_board/mk_scratch_board_controller.h"
#include "editor/mk_editor/view/node_view/text_node/mk_rich_text_node_view.h"
#include "editor/mk_editor/view_model/node_view_model/mk_document_root_node_view_model.h"
#include "editor/mk_editor/view_model/node_view_model/mk_list_item_node_view_model.h"
#include "editor/mk_editor/view_model/node_view_model/mk_paragraph_node_view_model.h"
#include "foundation/mk_exceptions.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Half-open test: the left and top edges belong to the box, the right and bottom edges do not.
// With boxes at x 0 to 10 and 10 to 20, x = 10 hits the second one alone, whereas QRectF::contains
// would accept it in both.
bool laidOutBoxContains(const QRectF &box, QPointF point)
{
    return point.x() >= box.left() && point.x() < box.right() && point.y() >= box.top()
        && point.y() < box.bottom();
}

// Null gives false, so callers can pass the parent of a node that has none.
bool isRichTextBlock(const MkNode *node)
{
    return dynamic_cast<const MkRichTextNode *>(node) != nullptr;
}

} // namespace

MkDocumentRootNodeView::MkDocumentRootNodeView(std::shared_ptr<MkDocumentRootNode> root)
    : MkNodeView(std::move(root), std::make_unique<MkDocumentRootNodeRenderState>())
{
    // Views made on demand get this same root through setRootView, so the root and its descendants
    // share one registry.
    setRootView(this);
    // The callbacks capture `this` and look things up at call time, so the resolver can be created
    // before a view model exists. They must not run once this view is gone, even if another owner
    // still holds the resolver.
    m_lazyPreviewPositions = std::make_shared<MkLazyPreviewPositionResolver>(
        [this]() -> std::optional<DocumentSelection> {
            // The model is tested here instead of through rootViewModel(), because a view without
            // a model should report no selection, not throw.
            const MkNodeViewModel::Ptr &model = viewModel();
            if (!model)
                return std::nullopt;
            return static_cast<const MkDocumentRootNodeViewModel &>(*model).selection();
        },
        [this](const DocumentPosition &first, const DocumentPosition &second) {
            return compareDocumentPosition(first, second);
        },
        [this](const MkNode &first, const MkNode &second) {
            return compareNodeOrder(first, second);
        });
    // Comes after the preview resolver because it is given a reference to it. Its layouts arrive
    // in registration order, which need not be document order.
    m_verticalNavigation = std::make_unique<MkDocumentVerticalNavigationResolver>(
        [this](const QString &id) { return textLayoutForNodeId(id); },
        [this] {
            QList<MkTextNodeLayout *> layouts;
            for (const auto &view : textNodeViews()) {
                if (view->textLayout())
                    layouts.append(view->textLayout().get());
            }
            return layouts;
        },
        [this](const DocumentPosition &position) { return resolveRichTextPosition(position); },
        *m_lazyPreviewPositions);
}

MkDocumentRootNodeView::~MkDocumentRootNodeView() = default;

MkDocumentRootNodeViewModel &MkDocumentRootNodeView::rootViewModel() const
{
    // A missing model and a model of another type both end in the exception, so callers can use
    // the reference without a check.
    auto *model = dynamic_cast<MkDocumentRootNodeViewModel *>(viewModel().get());
    if (!model)
        throw MkStateException(QStringLiteral("The root node view has no root view model."));
    return *model;
}

// ---- registry ---------------------------------------------------------------------------------

void MkDocumentRootNodeView::throwMissingView(const QString &id)
{
    throw MkStateException(QStringLiteral("No node view found for node \"%1\".").arg(id));
}

// For callers that cannot go on without a view: it may make one on demand like maybeGetNodeView,
// but throws where that returns null.
MkNodeView::Ptr MkDocumentRootNodeView::getNodeView(const QString &id) const
{
    Ptr view = maybeGetNodeView(id);
    if (!view)
        throwMissingView(id);
    return view;
}

MkNodeView::Ptr MkDocumentRootNodeView::maybeGetNodeView(const QString &id) const
{
    // The registry is asked before the document: a registered view is found even without a node
    // lookup. An id unknown to both gives null.
    if (const Entry *entry = m_entries.find(id))
        return entry->view;
    const MkNode::Ptr node = this->node().nodeById(id);
    return node ? makeOnDemand(*node) : nullptr;
}

// Looks up by the node itself and so skips the search by id in the document; the on-demand step is
// the same.
MkNodeView::Ptr MkDocumentRootNodeView::maybeGetNodeView(const MkNode &node) const
{
    if (const Entry *entry = m_entries.find(node))
        return entry->view;
    return makeOnDemand(node);
}

// The one lookup here that leaves the registry untouched: an inline run whose view has not been
// made yet gives null.
MkNodeView::Ptr MkDocumentRootNodeView::maybeGetRegisteredNodeView(const MkNode &node) const
{
    const Entry *entry = m_entries.find(node);
    return entry ? entry->view : nullptr;
}

// Also says yes for a view that could be made now, without making it, so asking does not grow the
// registry.
bool MkDocumentRootNodeView::hasNodeView(const QString &id) const
{
    if (m_entries.contains(id))
        return true;
    const MkNode::Ptr node = this->node().nodeById(id);
    return node && canMakeOnDemand(*node);
}

// A run qualifies when it is of an inline text kind, its parent is registered and it has a view
// model. The viewModel() test must stay ahead of rootViewModel(), which throws when no model is
// set.
bool MkDocumentRootNodeView::canMakeOnDemand(const MkNode &node) const
{
    if (!isMkInlineTextKind(node.nodeKind()))
        return false;
    const MkNode *parent = node.parent();
    return parent && m_entries.contains(*parent) && viewModel()
        && rootViewModel().hasNodeViewModel(node);
}

// Makes, wires and registers the view in one go, so the next lookup of the same node finds it in
// the registry. Null means that the node does not qualify or has no view model.
MkNodeView::Ptr MkDocumentRootNodeView::makeOnDemand(const MkNode &node) const
{
    if (!canMakeOnDemand(node))
        return nullptr;
    MkNodeViewModel::Ptr model = rootViewModel().maybeGetNodeViewModel(node);
    if (!model)
        return nullptr;
    // A lookup answers as if the view had been there all along: only the registry changes,
    // so a const lookup may make one.
    auto *self = const_cast<MkDocumentRootNodeView *>(this);
    const Ptr view = createNodeView(std::const_pointer_cast<MkNode>(node.shared_from_this()));
    // Model, root and callbacks are set before registration, so a view found in the registry
    // through this path is complete.
    view->setViewModel(std::move(model));
    view->setRootView(self);
    view->shareCallbacksOf(*this);
    self->registerNodeView(view);
    return view;
}

void MkDocumentRootNodeView::registerNodeView(const Ptr &view)
{
    if (!view)
        throw MkArgumentException(QStringLiteral("Cannot register a null node view."));
    Ptr stored = view;
    if (view.get() == this) {
        // The registry must not own the root that owns it.
        stored = Ptr(Ptr(), this);
    }
    const MkNode &node = view->node();
    if (Entry *entry = m_entries.find(node)) {
        // In place: the replacement takes the registration number of the one it replaces.
        if (entry->view.get() != stored.get()) {
            // Keeps the place in the registration order: if the old view had number 4, the new one
            // is 4 too, and nodeViews() lists it in the same spot.
            stored->m_registrationOrder = entry->view->m_registrationOrder;
            entry->view = std::move(stored);
        }
        return;
    }
    // Numbers are used up by additions and not given back by removals, so the counter can reach
    // its limit with few entries left. Renumbering first keeps the increment below from wrapping
    // to 0, which would sort new views before old ones.
    if (m_nextOrder == std::numeric_limits<quint32>::max())
        renumberEntries();
    stored->m_registrationOrder = m_nextOrder++;
    m_entries[node] = Entry{std::move(stored)};
}

// Takes the view out of the registry without disposing it, unlike evictNodeViewSubtree. An unknown
// id does nothing.
void MkDocumentRootNodeView::removeNodeView(const QString &id)
{
    const Entry *entry = m_entries.find(id);
    if (!entry)
        return;
    m_entries.remove(id);
}

// Drops laid-out text throughout the subtree but keeps the views registered. The result tells
// whether at least one text held something to release.
bool MkDocumentRootNodeView::releaseLaidOutTextIn(const MkNode &node)
{
    bool released = false;
    node.forEachInSubtree([this, &released](const MkNode &each) {
        const Entry *entry = m_entries.find(each);
        if (!entry)
            return;
        if (auto *text = dynamic_cast<MkTextNodeView *>(entry->view.get());
            text && text->textLayout()) {
            // Asked before the release on the next line, which would change the answer. Once
            // `released` is true the question is skipped, but the release still runs for each
            // text.
            released = released || text->textLayout()->holdsLaidOutText();
            text->textLayout()->releaseLaidOutText();
        }
    });
    return released;
}

// False means that the block is still in use and nothing was released; true covers both a release
// and having nothing to release, as for an unregistered block or the root itself.
bool MkDocumentRootNodeView::releaseBuiltBoxesIn(const MkNode &topBlock)
{
    const Entry *top = m_entries.find(topBlock);
    if (!top || top->view.get() == this)
        return true;
    const std::shared_ptr<MkRenderBox> box = top->view->builtBox();
    if (!box)
        // Nothing was built since the views were made or last let go.
        return true;
    // A box with a parent is still part of a render tree, so neither it nor the boxes below it may
    // be let go yet. The test comes before the loop so that a block is released whole or not at
    // all.
    if (box->parent())
        return false;
    topBlock.forEachInSubtree([this](const MkNode &each) {
        if (const Entry *entry = m_entries.find(each))
            entry->view->releaseBuiltBoxes();
    });
    return true;
}

void MkDocumentRootNodeView::evictNodeViewSubtree(const MkNode &node)
{
    // Post order without recursion: deeply nested lists and quotes cannot exhaust the stack.
    for (MkNode *current : mkPostOrderOf(const_cast<MkNode &>(node))) {
        const Entry *entry = m_entries.find(*current);
        if (!entry)
            continue;
        // This copy keeps the view alive past the removal on the next line, after which `entry`
        // must not be used. Removing before disposing also means that a lookup during dispose()
        // does not find the entry being torn down.
        const Ptr view = entry->view;
        m_entries.remove(*current);
        // The id and the controller are cleared as a pair, so no controller outlives the view of
        // its code block here.
        if (m_activeScratchBoardNodeId && *m_activeScratchBoardNodeId == current->id()) {
            m_activeScratchBoardNodeId.reset();
            m_activeScratchBoardController.reset();
        }
        // The root is taken out of the registry like the others but not disposed, since it is the
        // object running this loop.
        if (view.get() != this)
            view->dispose();
    }
}

// In registration order. If the root is registered, its pointer in the list owns nothing and does
// not keep the root alive.
QList<MkNodeView::Ptr> MkDocumentRootNodeView::nodeViews() const
{
    QList<Ptr> views;
    views.reserve(m_entries.size());
    for (const Entry *entry : entriesInOrder())
        views.append(entry->view);
    return views;
}

// Follows the scoped top blocks of the view model, not the registry, so the order is the model's.
// Each block must have a view: getNodeView throws for one that does not.
QList<MkNodeView::Ptr> MkDocumentRootNodeView::childViews() const
{
    QList<Ptr> views;
    for (const MkNode::Ptr &block : rootViewModel().scopedRootNodes())
        views.append(getNodeView(block->id()));
    return views;
}

QList<std::shared_ptr<MkTextNodeView>> MkDocumentRootNodeView::textNodeViews() const
{
    QList<std::shared_ptr<MkTextNodeView>> views;
    for (const Entry *entry : entriesInOrder()) {
        if (auto text = std::dynamic_pointer_cast<MkTextNodeView>(entry->view))
            views.append(std::move(text));
    }
    return views;
}

// Sorts by registration number, as the registry itself promises no order here. The pointers lead
// into the registry, so use them up before a lookup that may add a view or a call that removes
// one.
QList<const MkDocumentRootNodeView::Entry *> MkDocumentRootNodeView::entriesInOrder() const
{
    return m_entries.sortedValues([](const Entry &a, const Entry &b) {
        return a.view->m_registrationOrder < b.view->m_registrationOrder;
    });
}

void MkDocumentRootNodeView::renumberEntries()
{
    // Resetting the counter does not disturb the sort: entriesInOrder() compares the numbers
    // stored in the views, and it finishes before the loop writes the first new one. Views
    // numbered 3, 7 and 20 become 0, 1 and 2, and the counter ends at 3.
    m_nextOrder = 0;
    for (const Entry *entry : entriesInOrder())
        entry->view->m_registrationOrder = m_nextOrder++;
}

std::shared_ptr<MkRenderBox> MkDocumentRootNodeView::build(const MkNodeBuildContext &context)
{
    // Clicks into previews map onto the text as the previews paint it.
    m_lazyPreviewPositions->setTypography(context.typography);
    return buildColumn(context);
}

// Resolves ids for the order comparisons below. It goes through maybeGetNodeView, so comparing may
// make views on demand, and a node that has no view and can get none resolves to null.
MkNodeLookup MkDocumentRootNodeView::registryLookup() const
{
    return [this](const QString &id) -> const MkNode * {
        const Ptr view = maybeGetNodeView(id);
        return view ? &view->node() : nullptr;
    };
}

int MkDocumentRootNodeView::compareNodeOrder(const MkNode &first, const MkNode &second) const
{
    // The leading :: is needed: inside the class the member of the same name hides the free
    // function that does the comparison.
    return ::compareNodeOrder(first, second, registryLookup());
}

int MkDocumentRootNodeView::compareDocumentPosition(const DocumentPosition &first,
                                                    const DocumentPosition &second) const
{
    return ::compareDocumentPosition(first, second, registryLookup());
}

// ---- text layouts -----------------------------------------------------------------------------

MkTextNodeLayout *MkDocumentRootNodeView::textLayoutForNodeId(const QString &id) const
{
    // The pointer returned is borrowed: the shared pointer to the view is dropped at the end of
    // this statement, so the layout lives on through the registry. Do not keep it across an
    // eviction.
    auto *view = dynamic_cast<MkTextNodeView *>(maybeGetNodeView(id).get());
    return view && view->textLayout() ? view->textLayout().get() : nullptr;
}

// Collects the layouts that have global bounds, in document order. An explicit stack takes the
// place of recursion, so deep nesting does not use up the call stack.
QList<MkTextNodeLayout *> MkDocumentRootNodeView::laidOutTextLayoutsIn(const MkNode &node) const
{
    QList<MkTextNodeLayout *> layouts;
    QList<const MkNode *> stack{&node};
    while (!stack.isEmpty()) {
        const MkNode *current = stack.takeLast();
        MkTextNodeLayout *layout = textLayoutForNodeId(current->id());
        if (layout && layout->globalBounds())
            layouts.append(layout);
        // The inline children of a rich-text block are laid out in its layout, never in one
        // of their own.
        if (isRichTextBlock(current))
            continue;
        const QList<MkNode::Ptr> &children = current->children();
        // Pushed from last to first, because the stack hands back the latest entry first: children
        // A, B, C go in as C, B, A and come out as A, B, C.
        for (qsizetype index = children.size() - 1; index >= 0; --index)
            stack.append(children.at(index).get());
    }
    return layouts;
}

// Gives one rectangle per top block: the union of its laid-out texts or, without any, the bounds
// registered for its preview. Blocks with neither are left out.
QList<MkDocumentVerticalNavigationResolver::TopBlockBounds>
MkDocumentRootNodeView::realizedTopBlockBounds(std::optional<QPointF> stopAtSpanning) const
{
    QList<MkDocumentVerticalNavigationResolver::TopBlockBounds> entries;
    for (const MkNode::Ptr &block : rootViewModel().scopedRootNodes()) {
        if (!hasNodeView(block->id()))
            continue;
        std::optional<QRectF> bounds;
        for (MkTextNodeLayout *layout : laidOutTextLayoutsIn(*block)) {
            const QRectF box = *layout->globalBounds();
            bounds = bounds ? bounds->united(box) : box;
        }
        if (!bounds) {
            if (const auto registration = m_lazyPreviewPositions->registrationForNode(*block))
                bounds = registration->bounds;
        }
        if (!bounds)
            continue;
        // A block that spans the point's height is returned alone, dropping those gathered before
        // it, which spares measuring the rest. Both edges count: with blocks at 0 to 50 and 50 to
        // 90, y = 50 gives the first. A point in a gap gets the full list.
        if (stopAtSpanning && bounds->top() <= stopAtSpanning->y()
            && stopAtSpanning->y() <= bounds->bottom())
            return {{*bounds, block}};
        entries.append({*bounds, block});
    }
    return entries;
}

// Finds the layout that paints a position and the display offset in it. A block's own position
// uses the block's layout; a position in an inline child of a rich-text block is carried over to
// the parent's layout.
std::optional<MkTextLayoutPosition>
MkDocumentRootNodeView::getTextLayoutPosition(const DocumentPosition &position) const
{
    const Ptr view = maybeGetNodeView(position.node()->id());
    if (!view)
        return std::nullopt;
    MkNode *parent = position.node()->parent();
    auto textView = std::dynamic_pointer_cast<MkTextNodeView>(view);
    // An inline run may have a text view of its own, but its text is laid out by the parent block,
    // so having a text view is not enough to stop here.
    if (textView && !isRichTextBlock(parent)) {
        qsizetype offset = position.offset();
        const auto *richText = dynamic_cast<const MkRichTextNodeViewModel *>(view->viewModel().get());
        if (position.offsetSpace() == OffsetSpace::markdown && richText) {
            // The view models count block Markdown offsets from the line start and clamp a
            // list marker or heading prefix to the start of the inline content.
            offset = richText->blockMarkdownOffsetToBlockDisplayOffsetWithRenderActive(
                offset, rootViewModel().effectiveRenderActiveNodeIds());
        }
        return MkTextLayoutPosition{offset, std::move(textView)};
    }
    if (!parent)
        return std::nullopt;
    auto parentView = std::dynamic_pointer_cast<MkTextNodeView>(maybeGetNodeView(parent->id()));
    if (!parentView || !parentView->viewModel())
        return std::nullopt;
    const std::optional<qsizetype> offset = inlineToBlockDisplayOffset(position, *parentView->viewModel());
    if (!offset)
        return std::nullopt;
    return MkTextLayoutPosition{*offset, std::move(parentView)};
}

// Works in two steps: the offset in the inline node's source or content becomes a display offset
// in that node, which then becomes one in the block. A parent that is not rich text has no such
// mapping and the offset passes through unchanged.
std::optional<qsizetype>
MkDocumentRootNodeView::inlineToBlockDisplayOffset(const DocumentPosition &position,
                                                   const MkNodeViewModel &parentViewModel) const
{
    const auto *richText = dynamic_cast<const MkRichTextNodeViewModel *>(&parentViewModel);
    if (!richText)
        return position.offset();
    const MkNodeViewModel::Ptr inlineViewModel
        = rootViewModel().maybeGetNodeViewModel(position.node()->id());
    if (!inlineViewModel)
        return std::nullopt;
    // Taken once, so that the content conversion and the block conversion below count with the
    // same active nodes.
    const QSet<QString> renderActive = rootViewModel().effectiveRenderActiveNodeIds();
    const qsizetype inlineOffset
        = position.offsetSpace() == OffsetSpace::markdown
        ? inlineViewModel->markdownOffsetToDisplayOffset(position.offset(), true)
        : inlineViewModel->contentOffsetToDisplayOffset(
              position.offset(), renderActive.contains(inlineViewModel->nodeId()));
    return richText->inlineDisplayOffsetToBlockDisplayOffsetWithRenderActive(*inlineViewModel,
                                                                              inlineOffset,
                                                                              renderActive);
}

std::optional<QRectF> MkDocumentRootNodeView::getCaretRect(const DocumentPosition &position) const
{
    const std::optional<MkTextLayoutPosition> layoutPosition = getTextLayoutPosition(position);
    if (!layoutPosition || !layoutPosition->view->textLayout())
        return std::nullopt;
    return layoutPosition->view->textLayout()->getCaretRect(layoutPosition->displayOffset,
                                                            position.affinity());
}

std::optional<DocumentPosition>
MkDocumentRootNodeView::getTextLayoutPositionNearestToGlobalOffset(QPointF point)
{
    // Previews are asked first, since a block shown as a preview may have no laid-out text to hit.
    if (std::optional<DocumentPosition> inPreview = m_lazyPreviewPositions->positionAtGlobalOffset(point))
        return inPreview;
    // Passing the point lets the walk stop at the block on that height; otherwise the nearest one
    // is picked from the list.
    const QList<MkDocumentVerticalNavigationResolver::TopBlockBounds> bounds
        = realizedTopBlockBounds(point);
    if (bounds.isEmpty())
        return std::nullopt;
    const MkNode::Ptr block = MkDocumentVerticalNavigationResolver::nearestTopBlock(point, bounds);
    const QList<MkTextNodeLayout *> layouts = laidOutTextLayoutsIn(*block);
    // The block's bounds then came from its preview registration, so the preview resolver has to
    // place the point.
    if (layouts.isEmpty())
        return m_lazyPreviewPositions->positionForNodeAtGlobalOffset(*block, point);
    // A text that contains the point wins over the distance-based choice below, which handles
    // points in margins and gaps.
    for (MkTextNodeLayout *layout : layouts) {
        if (laidOutBoxContains(*layout->globalBounds(), point))
            return layout->getDocumentPositionAtGlobalOffset(point);
    }
    return MkDocumentVerticalNavigationResolver::nearestTextLayoutForCaret(point, layouts)
        ->getDocumentPositionAtGlobalOffset(point);
}

std::optional<DocumentPosition>
MkDocumentRootNodeView::getDocumentPositionNearestToGlobalOffset(QPointF point)
{
    const std::optional<DocumentPosition> nearest = getTextLayoutPositionNearestToGlobalOffset(point);
    if (!nearest)
        return std::nullopt;
    return resolveRichTextPosition(*nearest);
}

// Gives a Markdown offset in the node that was hit, whereas
// getDocumentPositionNearestToGlobalOffset may move the position into an inline child. An answer
// already in Markdown offsets is returned untouched, as converting it again would shift it.
std::optional<DocumentPosition>
MkDocumentRootNodeView::getSelectionTextLayoutPositionNearestToGlobalOffset(QPointF point)
{
    const std::optional<DocumentPosition> nearest = getTextLayoutPositionNearestToGlobalOffset(point);
    if (!nearest || nearest->offsetSpace() == OffsetSpace::markdown)
        return nearest;
    const Ptr view = maybeGetNodeView(nearest->node()->id());
    const MkNodeViewModel *model = view ? view->viewModel().get() : nullptr;
    qsizetype markdownOffset = 0;
    if (const auto *richText = dynamic_cast<const MkRichTextNodeViewModel *>(model)) {
        const MkNode::Ptr active = rootViewModel().caretActiveNode();
        const MkRichTextNodeViewModel::ActiveId activeId
            = active ? MkRichTextNodeViewModel::ActiveId(active->id()) : std::nullopt;
        // A list item's answer already counts its marker prefix.
        markdownOffset = richText->displayOffsetToMarkdownOffset(nearest->offset(), std::nullopt,
                                                                 activeId);
    } else {
        // Reached when there is no view or its model is not rich text; the node does the
        // conversion itself.
        markdownOffset = nearest->node()->contentOffsetToMarkdownOffset(nearest->offset());
    }
    return DocumentPosition(nearest->node(), TextNodePosition(markdownOffset),
                            MkPositionAffinity::downstream, OffsetSpace::markdown);
}

std::optional<DocumentPosition>
MkDocumentRootNodeView::getDocumentPositionAbove(const DocumentPosition &position, QPointF point) const
{
    return m_verticalNavigation->positionAbove(position, point);
}

std::optional<DocumentPosition>
MkDocumentRootNodeView::getDocumentPositionBelow(const DocumentPosition &position, QPointF point) const
{
    return m_verticalNavigation->positionBelow(position, point);
}

// ---- the rich-text position resolution --------------------------------------------------------

std::optional<DocumentPosition>
MkDocumentRootNodeView::rawInlineBoundaryPositionAtStart(const DocumentPosition &position,
                                                         const MkNodeViewModel &block) const
{
    // The cast is unchecked: pass a rich-text view model. The caller in this class passes the
    // model of a paragraph.
    const auto &richText = static_cast<const MkRichTextNodeViewModel &>(block);
    const MkNode::Ptr active = rootViewModel().caretActiveNode();
    const MkRichTextNodeViewModel::ActiveId activeId
        = active ? MkRichTextNodeViewModel::ActiveId(active->id()) : std::nullopt;
    const MkNodeViewModel::Ptr child = richText.findChildViewModelAtBlockDisplayOffset(0, activeId);
    if (!child)
        return std::nullopt;
    const qsizetype inlineOffset = richText.blockDisplayOffsetToInlineDisplayOffset(*child, 0, activeId);
    const std::optional<qsizetype> raw = rawInlineMarkdownOffsetAtClickBoundary(
        *child, inlineOffset, false, activeId && *activeId == child->nodeId());
    if (!raw)
        return std::nullopt;
    return DocumentPosition::inlineMarkdown(child->nodePtr(), *raw, position.affinity());
}

// Turns a display position in a rich-text block into a Markdown one. Positions elsewhere, and
// blocks without a view or model, come back as they are, so the result is not certain to be in
// Markdown offsets.
DocumentPosition MkDocumentRootNodeView::resolveRichTextPosition(const DocumentPosition &position) const
{
    if (!isRichTextBlock(position.node().get()))
        return position;
    const Ptr view = maybeGetNodeView(position.node()->id());
    if (!view || !view->viewModel())
        return position;
    qsizetype offset = position.offset();
    const MkNodeViewModel &model = *view->viewModel();
    const auto *paragraph = dynamic_cast<const MkParagraphNodeViewModel *>(&model);
    bool leadingShown = false;
    if (paragraph) {
        leadingShown = paragraph->isLeadingTextVisible();
        const qsizetype leadingLength = paragraph->display().leadingText.size();
        // Within visible leading text the display offset is used directly as the Markdown offset,
        // the end included: with a leading length of 2, offsets 0, 1 and 2 return here.
        if (leadingShown && offset <= leadingLength)
            return DocumentPosition(position.node(), TextNodePosition(offset), position.affinity(),
                                    OffsetSpace::markdown);
        // Only hidden leading text gets here, since a visible one has returned for offset 0
        // already. The start of the line then maps to the first inline child if that has a raw
        // boundary position, or else to where the inline source begins, past the hidden prefix.
        if (paragraph->hasLeadingText() && offset == 0) {
            if (std::optional<DocumentPosition> raw = rawInlineBoundaryPositionAtStart(position, model))
                return *raw;
            return DocumentPosition(position.node(), TextNodePosition(paragraph->inlineSourceOffset()),
                                    position.affinity(), OffsetSpace::markdown);
        }
        // The inline mapping below does not count the leading text, so its length comes off: with
        // 2 leading characters, display offset 5 becomes 3. Hidden leading text takes up no
        // display offsets and needs no correction.
        if (leadingShown)
            offset = std::clamp<qsizetype>(offset - leadingLength, 0, offset);
    }
    const auto *richText = dynamic_cast<const MkRichTextNodeViewModel *>(&model);
    if (!richText)
        return position;
    const MkNode::Ptr active = rootViewModel().caretActiveNode();
    const MkRichTextNodeViewModel::ActiveId activeId
        = active ? MkRichTextNodeViewModel::ActiveId(active->id()) : std::nullopt;
    // If the inline mapping finds nothing, the fallback is the position as passed in, not one with
    // the reduced offset.
    return inlineMarkdownPositionAtBlockDisplayOffset(*richText, offset, activeId, position.affinity())
        .value_or(position);
}

// ---- line ends, selection sides, menus --------------------------------------------------------

std::optional<MkTextPosition>
MkDocumentRootNodeView::getLineBoundaryTarget(const DocumentPosition &position,
                                              CaretLineBoundary boundary) const
{
    // Throws when the node has no view and none can be made, unlike getTextLayoutPosition, which
    // returns nothing in that case. The parent lookup further down does the same.
    const Ptr view = getNodeView(position.node()->id());
    MkNode *parent = position.node()->parent();
    auto *textView = dynamic_cast<MkTextNodeView *>(view.get());
    if (!isRichTextBlock(parent) && textView && textView->textLayout())
        return textView->textLayout()->getLineBoundaryTarget(position.offset(), boundary,
                                                             position.affinity());
    if (!parent)
        return std::nullopt;
    const Ptr parentView = getNodeView(parent->id());
    auto *parentText = dynamic_cast<MkTextNodeView *>(parentView.get());
    if (!parentText || !parentText->textLayout() || !parentText->viewModel())
        return std::nullopt;
    const std::optional<qsizetype> offset = inlineToBlockDisplayOffset(position, *parentText->viewModel());
    if (!offset)
        return std::nullopt;
    return parentText->textLayout()->getLineBoundaryTarget(*offset, boundary, position.affinity());
}

// Tells whether a point lies before, after or within the text along the reading direction. Without
// a position, a layout or usable bounds the answer is `inside`.
MkSelectionBoundarySide MkDocumentRootNodeView::selectionBoundarySideForPosition(
    const std::optional<DocumentPosition> &position, QPointF point) const
{
    if (!position)
        return MkSelectionBoundarySide::inside;
    MkTextNodeLayout *layout = nullptr;
    // Climbs to the closest ancestor with a layout, so a position in an inline run is judged by
    // the block that paints it.
    for (MkNode *node = position->node().get(); node && !layout; node = node->parent())
        layout = textLayoutForNodeId(node->id());
    if (!layout)
        return MkSelectionBoundarySide::inside;
    const bool leftToRight = layout->textDirection() == Qt::LeftToRight;
    // Reading direction swaps the sides. For an extent of 100 to 300 in left-to-right text, x = 90
    // is ahead and x = 310 behind; in right-to-left text it is the reverse. The edges 100 and 300
    // themselves are inside.
    const auto decide = [&](double x, double start, double end) {
        if (leftToRight ? x < start : x > end)
            return MkSelectionBoundarySide::ahead;
        if (leftToRight ? x > end : x < start)
            return MkSelectionBoundarySide::behind;
        return MkSelectionBoundarySide::inside;
    };

    MkNode *layoutNode = layout->node().get();
    MkNode *row = layoutNode->parent();
    // In a table the whole row counts as the extent, so a point over a neighbouring cell is still
    // inside. Cells at 0 to 80 and 80 to 200 give 0 to 200.
    if (layoutNode->nodeKind() == MkNodeKind::TableCell && row
        && row->nodeKind() == MkNodeKind::TableRow) {
        // Starting from opposite infinities lets the first box set both ends. If no cell is laid
        // out they stay infinite, which the check after the loop catches.
        double start = std::numeric_limits<double>::infinity();
        double end = -std::numeric_limits<double>::infinity();
        for (const MkNode::Ptr &cell : row->children()) {
            MkTextNodeLayout *cellLayout = textLayoutForNodeId(cell->id());
            const std::optional<QRectF> box = cellLayout ? cellLayout->globalBounds() : std::nullopt;
            if (!box)
                continue;
            start = std::min(start, box->left());
            end = std::max(end, box->right());
        }
        if (std::isfinite(start) && std::isfinite(end))
            return decide(point.x(), start, end);
        return MkSelectionBoundarySide::inside;
    }

    // The painter's extent is in the layout's own coordinates, so the point is converted first.
    // The row branch above compares global boxes and uses the point as it is.
    const std::optional<QPointF> local = layout->globalPointToLocal(point);
    if (!local)
        return MkSelectionBoundarySide::inside;
    // A text in segments answers for the rows laid out so far, which include the shown ones.
    const std::optional<std::pair<double, double>> extent = layout->textPainter().horizontalExtent();
    if (!extent || !std::isfinite(extent->first) || !std::isfinite(extent->second))
        return MkSelectionBoundarySide::inside;
    return decide(local->x(), extent->first, extent->second);
}

bool MkDocumentRootNodeView::isInsideTextNodeBounds(QPointF point) const
{
    // Any text will do: no order needed.
    bool inside = false;
    // The visit has no early exit, so once a hit is found the flag makes the remaining entries
    // skip the cast and the bounds.
    m_entries.forEachValue([&](const Entry &entry) {
        const auto *view = inside ? nullptr : dynamic_cast<const MkTextNodeView *>(entry.view.get());
        const std::optional<QRectF> box = view && view->textLayout()
                                              ? view->textLayout()->globalBounds()
                                              : std::nullopt;
        inside = inside || (box && laidOutBoxContains(*box, point));
    });
    return inside;
}

bool MkDocumentRootNodeView::showContextMenuAtGlobalPosition(const MkNodeBuildContext &context,
                                                             QPointF point)
{
    // The list is a copy holding shared pointers, so a lookup in the loop that registers another
    // view does not disturb the iteration.
    for (const auto &view : textNodeViews()) {
        const std::optional<QRectF> box
            = view->textLayout() ? view->textLayout()->globalBounds() : std::nullopt;
        if (!box || !laidOutBoxContains(*box, point))
            continue;
        // An image or a media chip under the point has its own menu.
        for (const MkNode::Ptr &child : view->node().children()) {
            // Runs and links have no menu of their own: their views are not asked for.
            if (isMkInlineTextKind(child->nodeKind()))
                continue;
            const auto image =
                std::dynamic_pointer_cast<MkInlineImageNodeView>(maybeGetNodeView(*child));
            const std::optional<QRectF> shown =
                image && image->contentBox() ? image->contentBox()->viewportRect() : std::nullopt;
            // The image's answer is final even when it is false: the text around it is not asked
            // after that.
            if (shown && shown->contains(point))
                return image->showContextMenuForGesture(point);
        }
        // A text that shows no menu does not end the search; the remaining texts and then the
        // nearest one get their turn.
        if (view->showContextMenuAtGlobalPosition(context, point))
            return true;
    }
    // For a point outside the texts, such as a margin, the nearest text position decides whose
    // menu is shown.
    const std::optional<DocumentPosition> nearest = getTextLayoutPositionNearestToGlobalOffset(point);
    if (!nearest)
        return false;
    auto *view = dynamic_cast<MkTextNodeView *>(maybeGetNodeView(nearest->node()->id()).get());
    return view && view->showContextMenuAtGlobalPosition(context, point);
}

// ---- previews and the scratch board -----------------------------------------------------------

std::optional<DocumentTextRange>
MkDocumentRootNodeView::lazyPreviewSelectionRangeForNode(const MkNode &node,
                                                         const QString &markdown) const
{
    return m_lazyPreviewPositions->selectionRangeForNode(node, markdown);
}

// For a block without laid-out text these bounds stand in for its layout in
// realizedTopBlockBounds, so they must be in the same global coordinates as the layouts' bounds.
void MkDocumentRootNodeView::registerLazyPreviewBounds(const MkNode::Ptr &node, const QRectF &bounds)
{
    m_lazyPreviewPositions->registerBounds(node, bounds);
}

void MkDocumentRootNodeView::unregisterLazyPreviewBounds(const MkNode &node)
{
    m_lazyPreviewPositions->unregister(node);
}

// Registered through a separate call from the preview bounds above, and taken back with the
// matching unregister call.
void MkDocumentRootNodeView::registerCaretNavigationPreviewBounds(const MkNode::Ptr &node,
                                                                  const QRectF &bounds)
{
    m_lazyPreviewPositions->registerCaretNavigation(node, bounds);
}

void MkDocumentRootNodeView::unregisterCaretNavigationPreviewBounds(const MkNode &node)
{
    m_lazyPreviewPositions->unregisterCaretNavigation(node);
}

// Records which code block the controller belongs to, so that evicting that block's view can clear
// both. A new call replaces the previous pair, and a rebuild is requested if a callback for it is
// set.
void MkDocumentRootNodeView::setActiveScratchBoardController(
    const MkNode &codeBlock, std::shared_ptr<ScratchBoardController> controller)
{
    m_activeScratchBoardNodeId = codeBlock.id();
    m_activeScratchBoardController = std::move(controller);
    if (requestRebuild())
        requestRebuild()();
}
