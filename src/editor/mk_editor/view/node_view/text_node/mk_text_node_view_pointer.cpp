// What presses, drags and secondary clicks on a text do: the positions a point gives, the
// gestures handed to the editor's pointer handler, the inline nodes a drag reveals as raw
// Markdown, and the context menu.

#include "editor/mk_editor/view/node_view/text_node/mk_text_node_view.h"

#include "editor/mk_editor/document/model/mk_rich_text_node.h"
#include "editor/mk_editor/document/model/mk_text_node.h"
#include "editor/mk_editor/view/event/mk_editor_pointer_handler.h"
#include "editor/mk_editor/view/layout/mk_text_node_layout.h"
#include "editor/mk_editor/view/node_view/document_root/mk_document_root_node_view.h"
#include "editor/mk_editor/view/node_view/mk_node_build_context.h"
#include "editor/mk_editor/view_model/node_view_model/mk_document_root_node_view_model.h"
#include "editor/mk_editor/view_model/node_view_model/mk_rich_text_node_view_model.h"

#include <QGuiApplication>

namespace {

// The inline kinds whose raw Markdown a drag reveals. dragRenderActivePinNodeForPosition filters
// by this test, so a position in an inline node of another kind pins nothing.
bool isDragPinKind(MkNodeKind kind)
{
    return kind == MkNodeKind::InlineImage || kind == MkNodeKind::InlineMedia
        || kind == MkNodeKind::InlineMath || kind == MkNodeKind::InlineLink
        || kind == MkNodeKind::InlineReferenceLink;
}

// Shift counts when either the event's own modifiers or the keyboard state queried at this moment
// has it, so an event that arrives without the flag still reports a held key.
bool shiftHeld(const MkPointerEvent &event)
{
    return ((event.modifiers | QGuiApplication::queryKeyboardModifiers()) & Qt::ShiftModifier)
        != 0;
}

} // namespace

// Without a root view model this is false, so such text takes the view-mode paths for taps and
// menus.
bool MkTextNodeView::isEditMode() const
{
    const MkDocumentRootNodeViewModel *root = rootViewModelOrNull();
    return root && root->editable();
}

// ---- positions for a point ---------------------------------------------------------------------

DocumentPosition MkTextNodeView::caretPositionForLocalPosition(const MkTextNodeLayout &layout,
                                                              QPointF point)
{
    const DocumentPosition hit = layout.getDocumentPositionAtLocalPoint(point);
    if (const auto *richText = dynamic_cast<const MkRichTextNodeViewModel *>(viewModel().get())) {
        const MkDocumentRootNodeViewModel *root = rootViewModelOrNull();
        if (root) {
            const MkNode::Ptr caretActive = root->caretActiveNode();
            // This is a copy, so taking the caret's own node out leaves the root's set as it was.
            // A node revealed only because the caret is in it goes on to resolveInlinePosition
            // below; a node revealed for another reason takes the raw Markdown path.
            QSet<QString> revealed = root->effectiveRenderActiveNodeIds();
            if (caretActive)
                revealed.remove(caretActive->id());
            // Raw Markdown shown for a selection end, a drag or a pin: the layout offset maps
            // through the same ids the layout was built with.
            if (!revealed.isEmpty())
                return richText->resolveRichTextPosition(
                    selectionPositionForLocalPosition(layout, point));
        }
    }
    // The position is rebuilt on this view's node in content space, keeping the hit's offset and
    // affinity. The point goes along because an override may need it to choose the inline child.
    return resolveInlinePosition(DocumentPosition(nodePtr(), TextNodePosition(hit.offset()),
                                                  hit.affinity(), OffsetSpace::content),
                                 point);
}

DocumentPosition MkTextNodeView::selectionPositionForLocalPosition(const MkTextNodeLayout &layout,
                                                                   QPointF point) const
{
    // The hit's affinity is needed even when a formula answers first. A view without inline
    // formulas gets none from the hook and maps the hit's layout offset to Markdown.
    const DocumentPosition hit = layout.getDocumentPositionAtLocalPoint(point);
    if (std::optional<DocumentPosition> math
        = mathPlaceholderSelectionPositionAtClick(point, hit.affinity()))
        return *math;
    return selectionPositionForLayoutOffset(hit.offset(), hit.affinity());
}

// Used while a drag moves, when the pointer may be over another block than the one pressed. The
// root is asked for the text nearest to the point, so the result can name a different node;
// layoutOffset, measured in this view's layout, is only the fallback.
DocumentPosition MkTextNodeView::selectionPositionForGlobalOffset(QPointF globalPoint,
                                                                  qsizetype layoutOffset) const
{
    MkDocumentRootNodeView *root = rootView();
    std::optional<DocumentPosition> nearest;
    if (root)
        nearest = root->getTextLayoutPositionNearestToGlobalOffset(globalPoint);
    // With no root, nothing near or a nearest node that is not text, the drag stays on this view's
    // own text.
    if (!nearest || !dynamic_cast<const MkTextNode *>(nearest->node().get()))
        return selectionPositionForLayoutOffset(layoutOffset);
    if (nearest->offsetSpace() == OffsetSpace::markdown)
        return *nearest;
    const MkNode::Ptr &node = nearest->node();
    // The offset counts characters of the other node's layout, so that node's view model has to
    // convert it, not this view's. The lookup may find no view, in which case the node's own
    // mapping below is used.
    const MkNodeView::Ptr view = root->maybeGetNodeView(node->id());
    const auto *richText
        = view ? dynamic_cast<const MkRichTextNodeViewModel *>(view->viewModel().get()) : nullptr;
    qsizetype markdownOffset = 0;
    if (richText) {
        const MkDocumentRootNodeViewModel *rootModel = rootViewModelOrNull();
        // How long the displayed text is depends on which inline nodes show raw Markdown, so the
        // conversion needs the ids in effect. Without them an offset after a revealed node would
        // land in the wrong place.
        markdownOffset = richText->blockDisplayOffsetToBlockMarkdownOffsetWithRenderActive(
            nearest->offset(),
            rootModel ? rootModel->effectiveRenderActiveNodeIds() : QSet<QString>());
    } else {
        // This mapping takes no account of revealed nodes; it serves text whose view model is not
        // rich text, or which has no view.
        markdownOffset = node->contentOffsetToMarkdownOffset(nearest->offset());
    }
    return DocumentPosition(node, TextNodePosition(markdownOffset), nearest->affinity(),
                            OffsetSpace::markdown);
}

bool MkTextNodeView::isAfterVisibleLineEnd(const MkTextNodeLayout &layout, QPointF point)
{
    const std::optional<MkLineMetrics> row = layout.getRowAtLocalPoint(point);
    if (!row)
        return false;
    // Being beside the text is not enough: the point must also lie within the row's height, both
    // edges included, so a click above or below the row does not count.
    if (point.y() < row->top() || point.y() > row->bottom())
        return false;
    // The slack keeps a click on the last glyph from counting.
    const MkLineMetrics &line = *row;
    // Right-to-left text ends on its left side. With left 10 and width 100, a left-to-right row
    // ends at 110, so x = 112 is still on the line and 113 is past it; right to left, x = 8 is
    // still on the line and 7 is past it.
    if (layout.textDirection() == Qt::RightToLeft)
        return point.x() < line.left - 2;
    return point.x() > line.left + line.width + 2;
}

// ---- render-active pins while dragging ---------------------------------------------------------

MkNode::Ptr MkTextNodeView::dragRenderActivePinNodeForPosition(const DocumentPosition &position) const
{
    // The offsets below are measured against Markdown lengths, so a position in another space
    // cannot be used and pins nothing.
    if (position.offsetSpace() != OffsetSpace::markdown || !position.node())
        return nullptr;
    const MkNode::Ptr &node = position.node();
    // A position may already name the inline node itself, and then no search through a block is
    // needed.
    if (isDragPinKind(node->nodeKind()))
        return node;
    if (!dynamic_cast<const MkRichTextNode *>(node.get()))
        return nullptr;
    qsizetype childrenLength = 0;
    for (const MkNode::Ptr &child : node->children())
        childrenLength += child->markdownLength();
    // Whatever length the children do not account for is the block's own markup, taken as standing
    // in front of them. For a block of 23 characters whose children add up to 20, the markup is 3:
    // offset 8 becomes inline offset 5, while offset 2 becomes -1, lies in the markup and pins
    // nothing.
    const qsizetype inlineOffset = position.offset() - (node->markdownLength() - childrenLength);
    if (inlineOffset < 0)
        return nullptr;
    qsizetype start = 0;
    MkNode::Ptr found;
    for (const MkNode::Ptr &child : node->children()) {
        const qsizetype end = start + child->markdownLength();
        // Ranges are half open, so a boundary belongs to the child that starts there. With
        // children of 4 and 6 characters, inline offset 4 picks the second.
        if (inlineOffset >= start && inlineOffset < end) {
            found = child;
            break;
        }
        start = end;
    }
    // The very end of the content lies in no half-open range (offset 10 in a 4 and 6 split), so it
    // is given to the last child. Otherwise a drag to the end of a block could not reveal a link
    // or image that closes it.
    if (!found && !node->children().isEmpty() && inlineOffset == childrenLength)
        found = node->children().last();
    return found && isDragPinKind(found->nodeKind()) ? found : nullptr;
}

// Replaces the whole set rather than adding to it; a caller that wants to keep earlier pins passes
// them in again.
void MkTextNodeView::setDragRenderActivePinnedNodeIds(const QSet<QString> &ids)
{
    MkDocumentRootNodeViewModel *root = rootViewModelOrNull();
    if (!root)
        return;
    const QSet<QString> &old = root->dragRenderActivePinnedNodeIds();
    // Equal size plus containment means the sets are equal. The early return matters because this
    // is reached on pointer moves: without it each move over a pinned node would ask for a
    // rebuild.
    if (ids.size() == old.size() && ids.contains(old))
        return;
    root->setDragRenderActivePinnedNodeIds(ids);
    // The pins change which text is displayed, so the layout has to be made again. The request
    // callback may be empty.
    if (requestRebuild())
        requestRebuild()();
}

// Pins gather while the drag stays on one row and are dropped together when it leaves that row, so
// raw Markdown does not flicker as the pointer passes between inline nodes. After dropping them,
// the same call can pin the node at the new position and start a new row.
void MkTextNodeView::updateDragRenderActivePins(const MkTextNodeLayout &layout, QPointF localPoint,
                                                const DocumentPosition &position)
{
    std::optional<QRectF> &pinRow = pointerState().dragPinRow;
    // Only the vertical position counts, and both edges belong to the row. For a row from 20 to
    // 40, y = 40 keeps the pins and y = 45 clears them.
    if (pinRow && (localPoint.y() < pinRow->top() || localPoint.y() > pinRow->bottom())) {
        setDragRenderActivePinnedNodeIds({});
        pinRow.reset();
    }
    const MkNode::Ptr pin = dragRenderActivePinNodeForPosition(position);
    if (!pin)
        return;
    // The row is measured with the first pin, before that pin changes the text, and stays fixed
    // until the pointer leaves it. Measuring it on every move would let the reflow caused by the
    // pins shift the bounds that decide whether they stay.
    if (!pinRow) {
        const std::optional<MkLineMetrics> row = layout.getRowAtLocalPoint(localPoint);
        if (!row)
            return;
        pinRow = layout.localRowBounds(*row);
    }
    const MkDocumentRootNodeViewModel *root = rootViewModelOrNull();
    if (root && !root->dragRenderActivePinnedNodeIds().contains(pin->id())) {
        // A copy is extended and handed over, since the setter compares the new set with the
        // root's current one.
        QSet<QString> pinned = root->dragRenderActivePinnedNodeIds();
        pinned.insert(pin->id());
        setDragRenderActivePinnedNodeIds(pinned);
    }
}

void MkTextNodeView::clearDragRenderActivePins()
{
    // Tested directly instead of through pointerState(), which would create the gesture state just
    // to clear it.
    if (m_boxState && m_boxState->pointer)
        m_boxState->pointer->dragPinRow.reset();
    // Runs even when this view holds no row, because the ids live in the root view model and not
    // here.
    setDragRenderActivePinnedNodeIds({});
}

// ---- selection tests and context menus ---------------------------------------------------------

bool MkTextNodeView::isPositionInsideCurrentSelection(const DocumentPosition &position) const
{
    const MkDocumentRootNodeViewModel *rootModel = rootViewModelOrNull();
    // A bare caret is not a selection to click into, so callers then move the caret or clear as
    // for any click outside.
    if (!rootModel || !rootModel->selection() || rootModel->selection()->isCollapsed())
        return false;
    const DocumentSelection &selection = *rootModel->selection();
    const std::optional<DocumentTextRange> range = markdownSelectionRangeForNode(selection);
    const std::optional<qsizetype> offset = markdownOffsetInThisNode(position);
    // Within this node the test is a comparison of Markdown offsets with both ends included: for a
    // range from 5 to 9, offsets 5 and 9 are inside and 10 is not.
    if (range && offset)
        return range->contentStart() <= *offset && *offset <= range->contentEnd();
    const MkDocumentRootNodeView *root = rootView();
    if (!root)
        return false;
    // Reached when the selection has no range in this node or the position has no offset here.
    // Document order decides instead, and the ends are sorted first because a selection dragged
    // backwards has its base after its extent.
    const bool baseFirst = root->compareDocumentPosition(selection.base(), selection.extent()) <= 0;
    const DocumentPosition &start = baseFirst ? selection.base() : selection.extent();
    const DocumentPosition &end = baseFirst ? selection.extent() : selection.base();
    return root->compareDocumentPosition(start, position) <= 0
        && root->compareDocumentPosition(position, end) <= 0;
}

// In view mode there is no caret to move, so a secondary click outside the selection removes it.
// The early return avoids a rebuild when there is nothing to remove.
void MkTextNodeView::clearViewModeSelectionForSecondaryClick()
{
    MkDocumentRootNodeViewModel *root = rootViewModelOrNull();
    if (!root || !root->selection() || root->selection()->isCollapsed())
        return;
    root->setSelection(std::nullopt);
    if (requestRebuild())
        requestRebuild()();
}

// Gathers the values up front so that the menu need not read them from the view later. Without a
// root view the root's fields keep their defaults and isStillAttached reports false, since its
// weak references are empty.
MkTextContextMenuContext MkTextNodeView::contextMenuContext(const DocumentPosition &caretPosition) const
{
    MkTextContextMenuContext context(caretPosition);
    context.node = std::static_pointer_cast<MkTextNode>(nodePtr());
    context.pointerHandler = pointerHandler();
    context.execute = execute();
    context.addWord = addDictionaryWord();
    MkDocumentRootNodeView *root = rootView();
    const MkDocumentRootNodeViewModel *rootModel = rootViewModelOrNull();
    if (rootModel)
        context.selection = rootModel->selection();
    std::weak_ptr<MkDocumentRootNode> documentRoot;
    std::weak_ptr<const void> rootLifetime;
    if (root) {
        context.preferences = root->contextMenuPreferences();
        context.resolver = root->docActionResolver();
        context.workspaceRequest = root->workspaceRequestHandler();
        context.services = root->services();
        // The root is captured as a raw pointer, so the lifetime token must be tested before it is
        // used. Once the root is gone, any two positions compare as equal.
        context.compare = [root, lifetime = root->lifetime()](const DocumentPosition &first,
                                                              const DocumentPosition &second) {
            return lifetime.expired() ? 0 : root->compareDocumentPosition(first, second);
        };
        documentRoot = std::static_pointer_cast<MkDocumentRootNode>(root->node().shared_from_this());
        rootLifetime = root->lifetime();
    }
    // Attached means three things: the root view lives, the document lives, and the node's id
    // still leads to this same node object. A node replaced by another with the same id therefore
    // counts as detached. The document is held weakly so that an open menu does not prolong its
    // life.
    context.isStillAttached = [documentRoot, rootLifetime, node = context.node] {
        const std::shared_ptr<MkDocumentRootNode> live = documentRoot.lock();
        return !rootLifetime.expired() && live && live->nodeById(node->id()) == node;
    };
    return context;
}

bool MkTextNodeView::showEditModeContextMenu(const MkNodeBuildContext &,
                                             const DocumentPosition &caretPosition,
                                             QPointF globalPoint, qsizetype layoutOffset,
                                             QPointF localPoint)
{
    MkDocumentRootNodeView *root = rootView();
    if (!textLayout() || !root)
        return false;
    // The menu's event loop may evict this view: the registry's reference keeps it alive.
    const MkNodeView::Ptr self = root->maybeGetNodeView(nodeId());
    return m_contextMenuInteraction.showEditModeMenu(*this, contextMenuContext(caretPosition),
                                                     globalPoint, localPoint, layoutOffset);
}

bool MkTextNodeView::showViewModeContextMenu(const MkNodeBuildContext &,
                                             const DocumentPosition &caretPosition,
                                             QPointF globalPoint, QPointF localPoint)
{
    MkDocumentRootNodeView *root = rootView();
    if (!textLayout() || !root)
        return false;
    // Not read again, but it has to stay in scope until the menu call returns, for the same reason
    // as in showEditModeContextMenu.
    const MkNodeView::Ptr self = root->maybeGetNodeView(nodeId());
    return m_contextMenuInteraction.showViewModeMenu(*this, contextMenuContext(caretPosition),
                                                     globalPoint, localPoint);
}

bool MkTextNodeView::showContextMenuAtGlobalPosition(const MkNodeBuildContext &context,
                                                     QPointF globalPoint)
{
    const std::shared_ptr<MkTextNodeLayout> layout = textLayout();
    if (!layout)
        return false;
    const std::optional<QPointF> local = layout->globalPointToLocal(globalPoint);
    if (!local)
        return false;
    // All three positions are read before the caret moves or the selection is cleared, because
    // either can change the layout they are measured in. The caret position goes to the pointer
    // handler and the menu; the Markdown position serves only the selection test.
    const qsizetype layoutOffset = layout->getDocumentPositionAtLocalPoint(*local).offset();
    const DocumentPosition caret = caretPositionForLocalPosition(*layout, *local);
    const DocumentPosition selection = selectionPositionForLocalPosition(*layout, *local);
    const bool editMode = isEditMode();
    // A click inside the selection leaves it alone, so the menu can act on the selected text.
    if (!isPositionInsideCurrentSelection(selection)) {
        if (editMode) {
            if (pointerHandler())
                pointerHandler()->moveCaretForContextMenu(caret);
        } else {
            clearViewModeSelectionForSecondaryClick();
        }
    }
    if (editMode)
        showEditModeContextMenu(context, caret, globalPoint, layoutOffset, *local);
    else
        showViewModeContextMenu(context, caret, globalPoint, *local);
    return true;
}

// ---- links and spelling ------------------------------------------------------------------------

MkLinkOpenContext MkTextNodeView::linkOpenContext() const
{
    // The view supplies the anchor, path and services, the view model the opener and resource
    // resolver. Either may be absent, and its fields then keep their defaults.
    MkLinkOpenContext context;
    if (const MkDocumentRootNodeView *root = rootView()) {
        context.openAnchor = root->openAnchor();
        context.sourcePath = root->sourcePath();
        context.services = root->services();
    }
    if (const MkDocumentRootNodeViewModel *rootModel = rootViewModelOrNull()) {
        context.linkOpener = rootModel->asyncMarkdownLinkOpener();
        context.resolveResourcePath = rootModel->resolveResourcePath();
    }
    return context;
}

// The token is tested first so that rootView() is not used after the root has gone. The registry
// must then return this very object: a different view under the same node id means this one has
// been replaced. The caller must keep this view itself alive.
bool MkTextNodeView::isStillShown(const std::weak_ptr<const void> &rootLifetime) const
{
    if (rootLifetime.expired())
        return false;
    const MkDocumentRootNodeView *root = rootView();
    return root && root->maybeGetNodeView(nodeId()).get() == this;
}

bool MkTextNodeView::showSpellCheckMenu(QPointF globalPoint, qsizetype layoutOffset,
                                        const MkEditorMenuEntries &trailingEntries,
                                        const std::function<void(const QString &)> &otherSelection)
{
    MkDocumentRootNodeView *root = rootView();
    if (!root)
        return false;
    // The menu's event loop may evict this view: the registry's reference keeps it alive.
    const MkNodeView::Ptr self = root->maybeGetNodeView(nodeId());
    const std::weak_ptr<const void> rootLifetime = root->lifetime();
    MkTextNodeSpellCheckInteraction::MenuContext context;
    context.host = root->services().host();
    context.addWord = addDictionaryWord();
    context.execute = execute();
    context.suggestions = spellCheckSuggestions();
    context.otherSelection = otherSelection;
    context.trailingEntries = trailingEntries;
    // Looked up when called, not when the menu opens, so a choice made after the view was replaced
    // gets null instead of a stale model. Capturing this relies on the reference held above for as
    // long as the menu runs.
    context.rootViewModel = [this, rootLifetime]() -> MkDocumentRootNodeViewModel * {
        return isStillShown(rootLifetime) ? rootViewModelOrNull() : nullptr;
    };
    // The same test guards the rebuild, which is asked of the root view rather than of this view's
    // own callback.
    context.changed = [this, rootLifetime] {
        if (isStillShown(rootLifetime) && rootView()->requestRebuild())
            rootView()->requestRebuild()();
    };
    return m_spellCheckInteraction.showSpellCheckMenu(
        context, globalPoint, layoutOffset, std::static_pointer_cast<MkTextNode>(nodePtr()),
        viewModel().get());
}

bool MkTextNodeView::showLinkMenu(QPointF globalPoint, qsizetype layoutOffset,
                                  const MkEditorMenuEntries &trailingEntries,
                                  const std::function<void(const QString &)> &otherSelection)
{
    MkDocumentRootNodeView *root = rootView();
    if (!root)
        return false;
    // Holds this view, and with it the link interaction it owns, until the menu call returns.
    const MkNodeView::Ptr self = root->maybeGetNodeView(nodeId());
    return linkInteraction().showTextContextMenu(globalPoint, layoutOffset, otherSelection,
                                                 linkOpenContext(), trailingEntries,
                                                 viewModel().get());
}

void MkTextNodeView::onHover(const MkPointerEvent &event)
{
    const std::shared_ptr<MkTextNodeLayout> layout = textLayout();
    if (!layout)
        return;
    // Hovering is enough to create the link interaction. The range under the pointer is handed
    // over on every move, and the interaction gets a callback to report through.
    MkTextNodeLinkInteraction &links = linkInteraction();
    links.setHoveredLinkRange(
        links.linkDisplayRangeAtLocalPosition(viewModel().get(), *layout, event.localPosition),
        [this] { notifyLinkHoverChanged(); });
}

void MkTextNodeView::onExit()
{
    // Leaving the text only clears a hover that may exist, so it does not create the interaction.
    if (MkTextNodeLinkInteraction *interaction = existingLinkInteraction())
        interaction->setHoveredLinkRange(std::nullopt, [this] { notifyLinkHoverChanged(); });
}

void MkTextNodeView::notifyLinkHoverChanged()
{
    // The text box is asked to repaint directly, if there is one; the rebuild request that follows
    // is separate and may have no callback.
    if (const std::shared_ptr<MkTextNodeBox> &textBox = textRenderState().textLayoutKey())
        textBox->markNeedsPaint();
    if (requestRebuild())
        requestRebuild()();
}

// Order matters: moving text shows the closed hand even over a link, and a hovered link shows the
// pointing hand. None leaves the choice of cursor to the text box.
std::optional<Qt::CursorShape> MkTextNodeView::textCursor() const
{
    if (pointerHandler() && pointerHandler()->isMovingTextInNode(nodeId()))
        return Qt::ClosedHandCursor;
    if (const MkTextNodeLinkInteraction *interaction = existingLinkInteraction();
        interaction && interaction->hoveredRange())
        return Qt::PointingHandCursor;
    return std::nullopt;
}

// ---- gestures ----------------------------------------------------------------------------------

MkTextNodeView::PointerState &MkTextNodeView::pointerState()
{
    // The callbacks capture this, which holds because the recognizer belongs to the view's box
    // state and is destroyed with it.
    std::unique_ptr<PointerState> &pointer = boxState().pointer;
    if (!pointer)
        pointer = std::make_unique<PointerState>(gestureCallbacks());
    return *pointer;
}

const std::optional<QRectF> &MkTextNodeView::dragPinRow() const
{
    // A shared empty value lets this return a reference without creating the pointer state, which
    // a const method could not do.
    static const std::optional<QRectF> none;
    return m_boxState && m_boxState->pointer ? m_boxState->pointer->dragPinRow : none;
}

void MkTextNodeView::handleTextPointerEvent(const MkPointerEvent &event)
{
    pointerState().gestures.handle(event);
}

// Connects the recognizer's outcomes to this view. The pointer handler is fetched inside each
// callback, not captured, so a gesture uses the handler in place at that moment and is ignored if
// there is none.
MkTextGestureRecognizer::Callbacks MkTextNodeView::gestureCallbacks()
{
    MkTextGestureRecognizer::Callbacks callbacks;
    callbacks.panDown = [this](const MkPointerEvent &event) { onPanDown(event); };
    callbacks.panStart = [this](const MkPointerEvent &event) { onPanStart(event); };
    callbacks.panUpdate = [this](const MkPointerEvent &event) { onPanUpdate(event); };
    // Both ways a drag can finish, here and in panCancel, drop the pins before the handler is
    // told. If either left them, the inline nodes would stay shown as raw Markdown after the drag.
    callbacks.panEnd = [this] {
        clearDragRenderActivePins();
        if (pointerHandler())
            pointerHandler()->onPanEnd();
    };
    callbacks.panCancel = [this] {
        clearDragRenderActivePins();
        if (pointerHandler())
            pointerHandler()->onPanCancel(true);
    };
    callbacks.tapUp = [this](const MkPointerEvent &event) { onTapUp(event); };
    callbacks.tapCancel = [this] {
        if (pointerHandler())
            pointerHandler()->onTapCancel();
    };
    callbacks.secondaryTapDown = [this](const MkPointerEvent &event) { onSecondaryTapDown(event); };
    callbacks.secondaryTapUp = [this](const MkPointerEvent &event) { onSecondaryTapUp(event); };
    // A cancelled click must leave nothing pending, so that no later release opens a menu for it.
    callbacks.secondaryTapCancel = [this] { pointerState().pendingSecondaryClick.reset(); };
    return callbacks;
}

void MkTextNodeView::onPanDown(const MkPointerEvent &event)
{
    const std::shared_ptr<MkTextNodeLayout> layout = textLayout();
    if (!layout || !pointerHandler())
        return;
    // The press is reported as a Markdown position, like the start and updates that follow, so
    // that both ends of a drag are in one space.
    pointerHandler()->onPanDown(selectionPositionForLocalPosition(*layout, event.localPosition),
                                shiftHeld(event));
}

void MkTextNodeView::onPanStart(const MkPointerEvent &event)
{
    // The pointer is copied, not referenced: dropping pins can ask for a rebuild that replaces the
    // render state's layout, while updateDragRenderActivePins goes on to read rows from this one.
    const std::shared_ptr<MkTextNodeLayout> layout = textLayout();
    if (!layout)
        return;
    // Measured before the pins are updated, since revealing Markdown changes what lies under the
    // point.
    const DocumentPosition position = selectionPositionForLocalPosition(*layout, event.localPosition);
    updateDragRenderActivePins(*layout, event.localPosition, position);
    if (pointerHandler())
        pointerHandler()->onPanStart(position);
}

void MkTextNodeView::onPanUpdate(const MkPointerEvent &event)
{
    const std::shared_ptr<MkTextNodeLayout> layout = textLayout();
    if (!layout)
        return;
    const qsizetype layoutOffset = layout->getDocumentPositionAtLocalPoint(event.localPosition).offset();
    // The viewport position is used because the pointer may have left this text; the local layout
    // offset serves only when the root finds no other text.
    const DocumentPosition position = selectionPositionForGlobalOffset(event.viewportPosition,
                                                                       layoutOffset);
    updateDragRenderActivePins(*layout, event.localPosition, position);
    if (pointerHandler())
        pointerHandler()->onPanUpdate(position);
}

void MkTextNodeView::onTapUp(const MkPointerEvent &event)
{
    const std::shared_ptr<MkTextNodeLayout> layout = textLayout();
    if (!layout)
        return;
    // Only a view-mode click past the end of a row may turn on editing; a click on the text itself
    // does not.
    const bool canActivateEditMode
        = !isEditMode() && isAfterVisibleLineEnd(*layout, event.localPosition);
    // The tap ends here only if a link was really opened. With the modifier held but no link
    // opened, it goes on as an ordinary tap.
    if (MkTextNodeLinkInteraction::isControlClickOpenRequested(event.modifiers)
        && linkInteraction().openLinkAtLocalPosition(*layout, event.localPosition,
                                                     linkOpenContext(), viewModel().get()))
        return;
    if (!pointerHandler())
        return;
    // The handler receives two readings of the same point: the caret position, which may lie in an
    // inline child, and the block's Markdown position as the last argument.
    const DocumentPosition caret = caretPositionForLocalPosition(*layout, event.localPosition);
    pointerHandler()->onTapUp(caret, canActivateEditMode, true, MkSelectionBoundarySide::inside,
                              selectionPositionForLocalPosition(*layout, event.localPosition));
}

void MkTextNodeView::onSecondaryTapDown(const MkPointerEvent &event)
{
    const std::shared_ptr<MkTextNodeLayout> layout = textLayout();
    if (!layout)
        return;
    const DocumentPosition caret = caretPositionForLocalPosition(*layout, event.localPosition);
    const DocumentPosition selectionPosition
        = selectionPositionForLocalPosition(*layout, event.localPosition);
    // Recorded before anything below moves the caret or clears the selection, while the offset,
    // the point and the layout still agree. onSecondaryTapUp reads it on release.
    pointerState().pendingSecondaryClick = SecondaryTextClickContext{
        layout->getDocumentPositionAtLocalPoint(event.localPosition).offset(), event.localPosition,
        caret, markdownOffsetInThisNode(selectionPosition)};
    if (isPositionInsideCurrentSelection(selectionPosition))
        return;
    if (isEditMode()) {
        if (pointerHandler())
            pointerHandler()->onTapUp(caret);
    } else {
        clearViewModeSelectionForSecondaryClick();
    }
}

void MkTextNodeView::onSecondaryTapUp(const MkPointerEvent &event)
{
    // Taking the click out also empties the pending slot, so one press yields at most one menu,
    // and a release without a recorded press does nothing.
    std::optional<SecondaryTextClickContext> click =
        std::exchange(pointerState().pendingSecondaryClick, {});
    if (!click)
        return;
    // The menus take their values from the moment of the click; the theme comes with them.
    const MkNodeBuildContext context;
    const std::shared_ptr<MkTextNodeLayout> layout = textLayout();
    if (layout && click->markdownOffset) {
        // Moving the caret out of raw Markdown (a link, a styled run) shifts the text after it:
        // the offset and point of the click follow the word that was clicked.
        const qsizetype offset
            = markdownRangeToLayoutRange(DocumentTextRange(*click->markdownOffset, *click->markdownOffset))
                  .contentStart();
        // For the Markdown "[ab](u) cd", a press on the c has Markdown offset 8, and layout offset
        // 8 while the link is raw. If the press moves the caret out of the link, the text reads
        // "ab cd" and the c is at layout offset 3, so the stored 8 would point past the text.
        if (offset != click->layoutOffset) {
            click->layoutOffset = offset;
            // The range covers the one character at the new offset, and the middle of its first
            // rectangle becomes the click point. At the end of the text there may be no rectangle,
            // and the original point is kept.
            const QList<QRectF> rects = layout->getLocalSelectionRects(offset, offset + 1);
            if (!rects.isEmpty())
                click->localPoint = rects.first().center();
        }
    }
    // The menu opens at the release position, while the caret position is the one from the press.
    if (isEditMode())
        showEditModeContextMenu(context, click->caretPosition, event.viewportPosition,
                                click->layoutOffset, click->localPoint);
    else
        showViewModeContextMenu(context, click->caretPosition, event.viewportPosition,
                                click->localPoint);
}
